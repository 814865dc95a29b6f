// Loading the plug-in: catalogue first, node logics in catalogue order, one
// instance of the right class per template, and nothing left after unload.
#include "Korvel/ListManagement/NodeTemplates.h"
#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Korvel;

namespace {

// The catalogue of node logic classes with the answers each gives the host.
struct Row {
    // The class name without its namespace. The tests put "Korvel::ListManagement::" in front
    // before they compare it with the demangled type.
    const char* logic;
    // The key for Runtime::FindTemplate. LogicOf and the tests dereference the result at once, so
    // a row must name a template the runtime knows.
    const char* node; // template name
    // True where the logic derives from ISingularNodeLogic. The same flag predicts
    // GetExecutionProcess: 0 for a false row, something else for a true one.
    bool singular;
    bool rawData;       // CanProcessRawData
    // Compared only where the logic casts to ISingularNodeLogic; in the other rows the value has
    // no effect.
    bool nullInput;     // CanProcessNullInput, every port
    // True expects the port's value list to be still empty after the call, false expects it to
    // hold something.
    bool noDefault;     // GetDefaultInputInternal leaves the port as it is
};

// The order is part of the test, because registrations are compared with this table index by
// index. Rows are sorted by class name without regard to case, which puts
// ListItemsSimilarNodeLogic between ListItemNodeLogic and ListItemV1NodeLogic. A new row belongs
// at the place where the plug-in registers its class.
const std::vector<Row> kCatalogue = {
    {"CountSubListsNodeLogic", "CountSubLists", false, false, false, false},
    {"CullIndicesNodeLogic", "CullIndices", false, false, false, false},
    {"CullNNodeLogic", "CullN", false, false, false, false},
    {"CullPatternNodeLogic", "CullPattern", false, false, false, false},
    {"DeleteConsecutiveItemsNodeLogic", "DeleteConsecutiveItems", false, false, false, false},
    {"DeleteConsecutiveItemsV1NodeLogic", "DeleteConsecutiveItemsV1", false, false, false, true},
    {"DemoteListNodeLogic", "DemoteList", false, false, false, false},
    {"DuplicateDataNodeLogic", "DuplicateData", false, false, false, false},
    {"ExtractSublistWithItemNodeLogic", "ExtractSublistWithItem", false, false, false, false},
    {"FindItemNodeLogic", "FindItem", false, false, false, false},
    {"FindSimilarMemberNodeLogic", "FindSimilarMember", false, false, false, false},
    {"FlattenListNodeLogic", "FlattenList", false, true, false, false},
    {"IntersectListNodeLogic", "IntersectList", false, false, false, false},
    {"ListEmptyNodeLogic", "ListEmpty", false, false, false, false},
    {"ListItemNodeLogic", "ListItem", false, false, false, true},
    {"ListItemsSimilarNodeLogic", "ListItemsSimilar", true, false, false, false},
    {"ListItemV1NodeLogic", "ListItemV1", true, false, false, true},
    {"ListLengthNodeLogic", "ListLength", false, false, false, false},
    {"MergeAtLevelNodeLogic", "MergeAtLevel", false, true, false, false},
    {"MergeAtLevelV1NodeLogic", "MergeAtLevelV1", false, true, false, true},
    {"MergeNodeLogic", "Merge", false, false, false, false},
    {"MergePatternNodeLogic", "MergePattern", false, false, false, false},
    {"MergePatternV1NodeLogic", "MergePatternV1", false, false, false, false},
    {"MergeV1NodeLogic", "MergeV1", false, false, false, false},
    {"MethodMergeNodeLogic", "MethodMerge", false, false, false, false},
    {"NullItemNodeLogic", "NullItem", true, false, true, false},
    {"PartitionListNodeLogic", "PartitionList", false, false, false, true},
    {"RemoveDuplicatesNodeLogic", "RemoveDuplicates", false, false, false, false},
    {"RemoveFromListNodeLogic", "RemoveFromList", false, false, false, false},
    {"RemoveNullNodeLogic", "RemoveNull", false, false, false, false},
    {"ReplaceItemsNodeLogic", "ReplaceItems", false, false, false, false},
    {"ReplaceItemsV1NodeLogic", "ReplaceItemsV1", false, false, false, true},
    {"ReplaceMembersNodeLogic", "ReplaceMembers", false, false, false, false},
    {"ReplaceNullsNodeLogic", "ReplaceNulls", false, false, false, false},
    {"ResizeListNodeLogic", "ResizeList", true, false, false, false},
    {"RestructureListNodeLogic", "RestructureList", false, true, false, false},
    {"ReverseListNodeLogic", "ReverseList", false, false, false, false},
    {"ShiftListNodeLogic", "ShiftList", false, false, false, false},
    {"ShiftListV1NodeLogic", "ShiftListV1", false, false, false, true},
    {"SiftPatternNodeLogic", "SiftPattern", false, false, false, false},
    {"SortListNodeLogic", "SortList", false, false, false, false},
    {"SplitListNodeLogic", "SplitList", true, false, false, true},
    {"SubListNodeLogic", "SubList", true, false, false, true},
    {"TransposeListNodeLogic", "TransposeList", false, false, false, false},
    {"UnionNodeLogic", "Union", false, false, false, false},
    {"WeaveNodeLogic", "Weave", false, false, false, false},
    {"WeaveV1NodeLogic", "WeaveV1", false, false, false, false},
};

// typeid on a reference to a polymorphic class gives the dynamic type, so this names the derived
// class and not INodeLogic.
std::string ClassName(const Rule::INodeLogic& logic)
{
    int status = 0;
    // With a null buffer the function allocates the result with malloc, and the caller has to free
    // it.
    char* name = abi::__cxa_demangle(typeid(logic).name(), nullptr, nullptr, &status);
    // The text is copied into the string before the buffer goes. If demangling fails, name is null
    // and the mangled name is used instead.
    std::string result = status == 0 ? name : typeid(logic).name();
    // Freeing null does nothing, so the failed case needs no branch of its own.
    std::free(name);
    return result;
}

// Goes from template name to identifier to the registered logic, and gives null when no logic is
// registered for it. The unload test calls this with no plug-in loaded, so the template table has
// to be there without one.
Rule::INodeLogic* LogicOf(const Row& row)
{
    return Rule::RegistrationService::FindNodeLogic(Runtime::FindTemplate(row.node)->GetIdentifier());
}

// The rows whose node logic is registered, in catalogue order.
std::vector<const Row*> RegisteredRows()
{
    // The pointers lead into kCatalogue, which is constant and lives as long as the program, so
    // they stay valid after this returns.
    std::vector<const Row*> rows;
    for (const Row& row : kCatalogue)
        if (LogicOf(row)) rows.push_back(&row);
    return rows;
}

} // namespace

// Builds the whole expected event log from the registered rows and compares it in one go, then
// checks that the host's list of templates has the same order.
TEST(Registration, CatalogueFirstThenNodesInCatalogueOrder)
{
    // The constructor loads the plug-in and the end of the scope unloads it, so every query about
    // registrations has to come while this object lives.
    Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
    auto events = Runtime::LoadEvents();
    // Stops here on an empty log, since front() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "catalogue libordwyn");
    auto rows = RegisteredRows();
    ASSERT_FALSE(rows.empty());

    // One initialiser per class, all handed over before any registration.
    std::vector<std::string> expected = {"catalogue libordwyn"};
    // With n registered rows the log has 1 + 2n entries; for all 47 rows that is 95.
    for (std::size_t i = 0; i < rows.size(); ++i) expected.push_back("initializer");
    for (const Row* row : rows)
        expected.push_back("register " + Runtime::FindTemplate(row->node)->GetIdentifier().GetName());
    // Comparing whole vectors also catches an extra event, a missing one, or an initializer logged
    // after the first registration.
    EXPECT_EQ(events, expected);

    auto registered = Runtime::RegisteredTemplates();
    // An ASSERT, because the loop below indexes registered by the positions in rows.
    ASSERT_EQ(registered.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(registered[i].GetName(), Runtime::FindTemplate(rows[i]->node)->GetIdentifier().GetName());
    // A test of membership only, so other catalogues may be listed as well.
    auto catalogues = Runtime::RegisteredCatalogues();
    EXPECT_NE(std::find(catalogues.begin(), catalogues.end(), "libordwyn"), catalogues.end());
}

// Compares with the full table. RegisteredRows skips a class that did not register, so the tests
// built on it would pass over the gap; the size check here does not.
TEST(Registration, EveryCatalogueRowIsRegisteredInOrder)
{
    Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
    auto registered = Runtime::RegisteredTemplates();
    ASSERT_EQ(registered.size(), kCatalogue.size());
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        SCOPED_TRACE(kCatalogue[i].logic);
        EXPECT_EQ(registered[i].GetName(), Runtime::FindTemplate(kCatalogue[i].node)->GetIdentifier().GetName());
        // ClassName takes a reference, so a null logic has to end the test first.
        ASSERT_NE(LogicOf(kCatalogue[i]), nullptr);
        EXPECT_EQ(ClassName(*LogicOf(kCatalogue[i])), std::string("Korvel::ListManagement::") + kCatalogue[i].logic);
    }
    // The template table and the catalogue agree: every template has its row.
    EXPECT_EQ(Runtime::Templates().size(), kCatalogue.size());
}

TEST(Registration, EachTemplateServedByAnInstanceOfItsRowsClass)
{
    Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
    // Collects the addresses seen so far; insert reports false in second when an address is
    // already there.
    std::set<const Rule::INodeLogic*> instances;
    for (const Row* row : RegisteredRows()) {
        SCOPED_TRACE(row->logic);
        Rule::INodeLogic* logic = LogicOf(*row);
        EXPECT_EQ(ClassName(*logic), std::string("Korvel::ListManagement::") + row->logic);
        EXPECT_TRUE(instances.insert(logic).second) << "one instance serves two templates";
        // The pointer form of dynamic_cast gives null for a logic of another kind, so the
        // comparison checks both directions of the flag.
        EXPECT_EQ(dynamic_cast<Rule::ISingularNodeLogic*>(logic) != nullptr, row->singular);
    }
}

// Asks each registered logic the questions the host would ask, without executing a node, and
// compares the answers with its row.
TEST(Registration, AnswersToTheHostsQueries)
{
    Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
    for (const Row* row : RegisteredRows()) {
        SCOPED_TRACE(row->logic);
        Rule::INodeLogic* logic = LogicOf(*row);
        // The host's own answer is not 0, so only the list nodes answer 0.
        EXPECT_EQ(logic->GetExecutionProcess() == 0, !row->singular);
        EXPECT_EQ(logic->CanProcessRawData(), row->rawData);
        if (auto* singular = dynamic_cast<Rule::ISingularNodeLogic*>(logic)) {
            auto t = Runtime::FindTemplate(row->node);
            for (const auto& port : t->GetInputs()) EXPECT_EQ(singular->CanProcessNullInput(port->GetName()), row->nullInput);
            // A name that is no port gets the same answer, so the answer must not depend on
            // finding the port.
            EXPECT_EQ(singular->CanProcessNullInput(UString("NoSuchPort")), row->nullInput);
        }
        Runtime::Evaluation evaluation;
        // GetDefaultInputInternal needs a helper, so the checks run inside the callback that
        // receives one for this template.
        evaluation.WithHelper(UString(row->node), [&](Rule::NodeExecutionHelper& helper) {
            // Starts with an unknown name, so that defaults are checked for it as well as for the
            // template's real inputs.
            std::vector<UString> names{UString("NoSuchPort")};
            for (const auto& port : Runtime::FindTemplate(row->node)->GetInputs()) names.push_back(port->GetName());
            for (const UString& name : names) {
                SCOPED_TRACE(name.str());
                // Each call gets a fresh port with no values, so anything found in it afterwards
                // was put there by the call.
                Rule::PortInput port(name, {});
                logic->GetDefaultInputInternal(&helper, port);
                // The call may fill in values but must leave the port's name alone.
                EXPECT_EQ(port.first, name);
                // The host's version supplies one null value; the overrides supply nothing.
                EXPECT_EQ(port.second.empty(), row->noDefault);
            }
        });
    }
}

// Runs the initializers twice more on a loaded plug-in. The number of templates must stay the
// same, and so must the address of each logic, which rules out a replacement by a new instance.
TEST(Registration, RegistrationFunctionsRegisterOnce)
{
    Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
    auto before = Runtime::RegisteredTemplates();
    std::vector<Rule::INodeLogic*> logics;
    for (const Row* row : RegisteredRows()) logics.push_back(LogicOf(*row));
    plugin.RunInitializers();
    plugin.RunInitializers();
    auto after = Runtime::RegisteredTemplates();
    ASSERT_EQ(after.size(), before.size());
    auto rows = RegisteredRows();
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(LogicOf(*rows[i]), logics[i]);
}

// Loads and unloads three times in one process, so the later rounds show that a withdrawn
// registration can be made again.
TEST(Registration, UnloadWithdrawsEveryRegistrationAndReloadRegistersAgain)
{
    std::size_t count = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
        {
            // The inner block ends the plug-in's life before the checks that follow it.
            Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
            count = Runtime::RegisteredTemplates().size();
            EXPECT_GT(count, 0u);
        }
        EXPECT_TRUE(Runtime::RegisteredTemplates().empty());
        for (const Row& row : kCatalogue) EXPECT_EQ(LogicOf(row), nullptr);
    }
}

// Loads no plug-in, so the identifier is free for the first registrar. The second one must throw.
TEST(Registration, RegisteringOneTemplateTwiceIsAHostError)
{
    struct Dummy : Rule::INodeLogic {
        void Execute(Rule::NodeExecutionHelper*) override {}
    };
    auto id = ListManagement::ListLengthNodeTemplate::GetIdentifier();
    Rule::NodeLogicRegistrar first(id, new Dummy);
    EXPECT_THROW(Rule::NodeLogicRegistrar(id, new Dummy), Runtime::LoadError);
    // The failed second attempt must leave the first registration in place.
    EXPECT_NE(Rule::RegistrationService::FindNodeLogic(id), nullptr);
}

// The error has to come from the constructor itself, so no half-loaded object is left to use.
TEST(Registration, AMissingPluginFileIsALoadError)
{
    EXPECT_THROW(Runtime::Plugin("/nonexistent/libordwyn.so"), Runtime::LoadError);
}
