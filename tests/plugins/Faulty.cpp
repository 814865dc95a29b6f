// A test plug-in that fails in one way, chosen by FAULTY_WAY when it is built:
//   1  its nodes throw: FaultyStd a std::runtime_error, FaultyInt an int,
//      FaultySingular (per combination) an object of no exception class;
//   2  an initialiser function throws a std::runtime_error after another has
//      registered a node;
//   3  the same, throwing an int;
//   4  a static initialiser declares a template whose name the host has
//      taken, after another has declared one of its own;
//   5  a global constructor of its own throws (inside the system loader).
// Every way first registers FaultyStd, so that "nothing is left registered"
// means something.
#include "ordwyn/Toolkit.h"

#include <stdexcept>

#ifndef FAULTY_WAY
#define FAULTY_WAY 1
#endif

namespace faulty {

using namespace Korvel::ListManagement;
namespace Rule = Korvel::Rule;
using Korvel::UString;

template <const char* Name, bool Singular> struct FaultyTemplate {
    static Identifier GetIdentifier() { return Identifier(std::string("Tests::") + Name + "NodeTemplate"); }
    static UString GetListInputName() { return UString("List"); }
    static UString GetCountOutputName() { return UString("Count"); }
    static Rule::NodeTemplate Describe()
    {
        return DescribeTemplate(Name, GetIdentifier(), Singular ? INodeLogic::PerCombination : INodeLogic::WholeLists,
                                {{GetListInputName(), Rule::Types::List(), Singular}},
                                {{GetCountOutputName(), Rule::Types::Integer()}});
    }
};

constexpr char kStd[] = "FaultyStd", kInt[] = "FaultyInt", kSingular[] = "FaultySingular";
struct NotAnException {
    int code = 7;
};

class ThrowsStd : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, UString("List"));
        if (!list.second.empty()) throw std::runtime_error("the list\nwas not empty");
        AddOutput(helper, UString("Count"), {NewInteger(helper, 0)});
    }
};
using StdTemplate = FaultyTemplate<kStd, false>;
ORDWYN_REGISTER_NODE(ThrowsStd, StdTemplate)

#if FAULTY_WAY == 1
class ThrowsInt : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }
    void Execute(NodeExecutionHelper*) override { throw 42; }
};
using IntTemplate = FaultyTemplate<kInt, false>;
ORDWYN_REGISTER_NODE(ThrowsInt, IntTemplate)

class ThrowsObject : public ISingularNodeLogic {
public:
    bool ExecuteSingular(NodeSingularExecutionData*) override { throw NotAnException{}; }
};
using SingularTemplate = FaultyTemplate<kSingular, true>;
ORDWYN_REGISTER_NODE(ThrowsObject, SingularTemplate)
#elif FAULTY_WAY == 2 || FAULTY_WAY == 3
void Fails()
{
#if FAULTY_WAY == 2
    throw std::runtime_error("no licence for this host");
#else
    throw 3;
#endif
}
[[maybe_unused]] ::Korvel::System::LibraryInitializer failing(&Fails);
#elif FAULTY_WAY == 4
constexpr char kOwn[] = "FaultyOwn";
[[maybe_unused]] const Rule::NodeTemplateRegistrar own(FaultyTemplate<kOwn, false>::Describe());
[[maybe_unused]] const Rule::NodeTemplateRegistrar taken(DescribeTemplate("CullN", Identifier("Tests::TakenNodeTemplate"),
                                                                          INodeLogic::WholeLists, {}, {}));
#elif FAULTY_WAY == 5
struct Throws {
    Throws() { throw std::runtime_error("no configuration file"); }
} throws;
#endif

} // namespace faulty
