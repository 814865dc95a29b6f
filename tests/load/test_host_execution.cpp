// How the host runs a node: the port listings it offers, the singular
// execution rule and output collection. Probe logics stand in for nodes
// (no plug-in is loaded in these tests).
#include "Korvel/Checking.h"
#include "Korvel/ListManagement/NodeTemplates.h"
#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Korvel;

namespace {

std::vector<std::string> Names(const Rule::PortInputs& ports)
{
    std::vector<std::string> names;
    for (const auto& p : ports) names.push_back(p.first.str());
    return names;
}

struct PortProbe : Rule::INodeLogic {
    std::vector<std::string>* byName;
    std::vector<std::string>* inOrder;
    void Execute(Rule::NodeExecutionHelper* helper) override
    {
        Rule::PortInputs ports;
        helper->GetInput(ports);
        *byName = Names(ports);
        helper->GetInputInOrder(ports);
        *inOrder = Names(ports);
        Rule::PortInput one;
        helper->GetInput(UString("List1"), one);
        helper->AddOutput(Rule::PortInput(UString("MergedList"), one.second));
    }
};

// Records every combination it is called with as text.
struct SingularProbe : Rule::ISingularNodeLogic {
    std::vector<std::string>* calls;
    bool acceptNulls = false;
    bool CanProcessNullInput(const UString&) const override { return acceptNulls; }
    bool ExecuteSingular(Rule::NodeSingularExecutionData* data) override
    {
        auto describe = [](Rule::ObjectProxy* v) -> std::string {
            if (!v) return "none";
            if (v->isNull) return "null";
            return std::to_string(Rule::IntegerObjectProxy::GetInteger(v));
        };
        Rule::CompositeObjectProxy* list = data->GetCompositeProxyFromInputMap(UString("list"));
        Rule::ProxyList items;
        if (list) list->Get(items);
        calls->push_back(describe(data->GetProxyFromInputMap(UString("Index"))) + "/" +
                         describe(data->GetProxyFromInputMap(UString("IsWrap"))) + "/" + std::to_string(items.size()));
        Rule::ObjectProxy* item = items.empty() ? data->GetProxyFromInputMap(UString("Index")) : items.front();
        if (!item) return true;
        Rule::ProxyMap out;
        out[UString("OutputItem")] = item;
        data->AddOutput(out);
        return true;
    }
};

} // namespace

TEST(HostExecution, GetInputListsPortsByNameAndInOrderByTemplate)
{
    std::vector<std::string> byName, inOrder;
    auto* probe = new PortProbe;
    probe->byName = &byName;
    probe->inOrder = &inOrder;
    Rule::NodeLogicRegistrar registrar(ListManagement::MergeNodeTemplate::GetIdentifier(), probe);
    Runtime::Evaluation e;
    e.Run(UString("Merge"), {{UString("List2b"), {e.Integer(1)}},
                             {UString("List2"), {}},
                             {UString("List1"), {e.Integer(2)}},
                             {UString("List2a"), {}}});
    EXPECT_EQ(byName, (std::vector<std::string>{"List1", "List2", "List2a", "List2b"}));
    EXPECT_EQ(inOrder, (std::vector<std::string>{"List1", "List2", "List2b", "List2a"}));
    // Only connected ports are listed.
    e.Run(UString("Merge"), {{UString("List2x"), {}}});
    EXPECT_EQ(byName, (std::vector<std::string>{"List2x"}));
}

TEST(HostExecution, SingularExecutionRule)
{
    std::vector<std::string> calls;
    auto* probe = new SingularProbe;
    probe->calls = &calls;
    Rule::NodeLogicRegistrar registrar(ListManagement::ListItemV1NodeTemplate::GetIdentifier(), probe);
    Runtime::Evaluation e;
    auto run = [&](std::vector<Runtime::Port> ports) {
        calls.clear();
        return e.Run(UString("ListItemV1"), ports);
    };

    // Three Index values, one IsWrap value repeated, the list port whole each time.
    auto outcome = run({{UString("list"), {e.Integer(7), e.Integer(8)}},
                        {UString("Index"), {e.Integer(0), e.Integer(1), e.Integer(2)}},
                        {UString("IsWrap"), {e.Integer(5)}}});
    EXPECT_EQ(calls, (std::vector<std::string>{"0/5/2", "1/5/2", "2/5/2"}));
    ASSERT_EQ(outcome.outputs.size(), 1u);
    EXPECT_EQ(outcome.outputs[0].name.str(), "OutputItem");
    EXPECT_EQ(outcome.outputs[0].values.size(), 3u);

    // No item port has a value: one execution, null pointers, an empty list.
    run({});
    EXPECT_EQ(calls, (std::vector<std::string>{"none/none/0"}));

    // A null value skips its execution unless the node takes nulls.
    run({{UString("Index"), {e.Integer(1), e.Null(Rule::ObjectProxy::Kind::Integer), e.Integer(3)}}});
    EXPECT_EQ(calls, (std::vector<std::string>{"1/none/0", "3/none/0"}));
    probe->acceptNulls = true;
    run({{UString("Index"), {e.Integer(1), e.Null(Rule::ObjectProxy::Kind::Integer)}}});
    EXPECT_EQ(calls, (std::vector<std::string>{"1/none/0", "null/none/0"}));
}

// The host looks ahead at the list item an integer item port names; a node
// may change the list it is handed (here it empties it after the third
// execution), and positions may be negative or past the end.
TEST(HostExecution, LookingAheadSurvivesANodeThatChangesItsList)
{
    struct Emptier : Rule::ISingularNodeLogic {
        int runs = 0;
        bool ExecuteSingular(Rule::NodeSingularExecutionData* data) override
        {
            Rule::CompositeObjectProxy* list = data->GetCompositeProxyFromInputMap(UString("list"));
            const int at = Rule::IntegerObjectProxy::GetInteger(data->GetProxyFromInputMap(UString("Index")));
            if (++runs == 3) list->Set(Rule::ProxyList{});
            const Rule::ProxyList& items = list->Items();
            if (items.empty() || at < 0) return true;
            Rule::ProxyMap out;
            out[UString("OutputItem")] = items[static_cast<std::size_t>(at) % items.size()];
            data->AddOutput(out);
            return true;
        }
    };
    auto* logic = new Emptier;
    Rule::NodeLogicRegistrar registrar(ListManagement::ListItemV1NodeTemplate::GetIdentifier(), logic);
    Runtime::Evaluation e;
    std::vector<Rule::ObjectProxy*> list = {e.Integer(10), e.Integer(11), e.Integer(12)};
    std::vector<Rule::ObjectProxy*> positions;
    for (int i = 0; i < 40; ++i) positions.push_back(e.Integer(i % 5 == 0 ? -i : i * 1000003));
    auto outcome = e.Run(UString("ListItemV1"), {{UString("list"), list}, {UString("Index"), positions}});
    EXPECT_EQ(logic->runs, 40);
    ASSERT_EQ(outcome.outputs.size(), 1u);
    // Only the first two executions (positions 0 and 1000003) found items.
    EXPECT_EQ(outcome.outputs[0].values, (std::vector<Rule::ObjectProxy*>{list[0], list[1000003 % 3]}));
}

TEST(HostExecution, SingularOutputsOnlyForPortsThatGotAValue)
{
    struct Silent : Rule::ISingularNodeLogic {
        bool ExecuteSingular(Rule::NodeSingularExecutionData*) override { return true; }
    };
    Rule::NodeLogicRegistrar registrar(ListManagement::ListItemV1NodeTemplate::GetIdentifier(), new Silent);
    Runtime::Evaluation e;
    auto outcome = e.Run(UString("ListItemV1"), {{UString("Index"), {e.Integer(1), e.Integer(2)}}});
    EXPECT_TRUE(outcome.outputs.empty());
}

// Within one combination a port keeps the value of the first AddOutput that
// named it; names the template lacks are dropped; a combination that adds
// nothing leaves no gap. Outputs come in the template's order.
TEST(HostExecution, SingularOutputsFromRepeatedAndPartialAddOutput)
{
    struct Writer : Rule::ISingularNodeLogic {
        bool ExecuteSingular(Rule::NodeSingularExecutionData* data) override
        {
            Rule::ObjectProxy* item = data->GetProxyFromInputMap(UString("Item"));
            const int i = Rule::IntegerObjectProxy::GetInteger(item);
            auto value = [&](int offset) {
                return static_cast<Rule::ObjectProxy*>(
                    Rule::BooleanObjectProxy::CreateObjectProxy(data->GetHelper()->GetTag(), (i + offset) % 2 == 0));
            };
            Rule::ProxyMap first, second;
            if (i % 3 == 0) {
                first.emplace(UString("NullFlags"), item);
                first.emplace(UString("NoSuchPort"), value(0));
                second.emplace(UString("NullFlags"), value(1)); // too late: NullFlags has its value
                second.emplace(UString("Description"), item);
                data->AddOutput(first);
                data->AddOutput(second);
            } else if (i % 3 == 1) {
                first.emplace(UString("InvalidFlags"), item);
                data->AddOutput(first);
            }
            return true;
        }
        bool CanProcessNullInput(const UString&) const override { return true; }
    };
    Rule::NodeLogicRegistrar registrar(ListManagement::NullItemNodeTemplate::GetIdentifier(), new Writer);
    Runtime::Evaluation e;
    std::vector<Rule::ObjectProxy*> items;
    for (int i = 0; i < 7; ++i) items.push_back(e.Integer(i));
    auto outcome = e.Run(UString("NullItem"), {{UString("Item"), items}});

    ASSERT_EQ(outcome.outputs.size(), 3u);
    EXPECT_EQ(outcome.outputs[0].name.str(), "NullFlags");
    EXPECT_EQ(outcome.outputs[0].values, (std::vector<Rule::ObjectProxy*>{items[0], items[3], items[6]}));
    EXPECT_EQ(outcome.outputs[1].name.str(), "InvalidFlags");
    EXPECT_EQ(outcome.outputs[1].values, (std::vector<Rule::ObjectProxy*>{items[1], items[4]}));
    EXPECT_EQ(outcome.outputs[2].name.str(), "Description");
    EXPECT_EQ(outcome.outputs[2].values, (std::vector<Rule::ObjectProxy*>{items[0], items[3], items[6]}));
}

TEST(HostExecution, MemoryLimitStopsAnEvaluationWithTheHostsError)
{
    Runtime::Evaluation e(1 << 20);
    EXPECT_THROW(
        {
            for (int i = 0; i < 1000000; ++i) e.Integer(i);
        },
        Memory::OutOfMemory);
    EXPECT_LE(e.BytesInUse(), e.MemoryLimit());
}

// A node that hands on a null pointer (a plug-in's fault) is stopped with the
// host's assertion error, whichever way it adds output, before the pointer
// reaches another node or the printer.
TEST(HostExecution, ANullPointerHandedOnIsTheHostsAssertion)
{
    struct Whole : Rule::INodeLogic {
        void Execute(Rule::NodeExecutionHelper* helper) override
        {
            Rule::PortInput list;
            helper->GetInput(UString("List1"), list);
            list.second.push_back(nullptr);
            helper->AddOutput(Rule::PortInput(UString("MergedList"), list.second));
        }
    };
    struct Singular : Rule::ISingularNodeLogic {
        bool ExecuteSingular(Rule::NodeSingularExecutionData* data) override
        {
            Rule::ProxyMap out;
            out[UString("OutputItem")] = data->GetProxyFromInputMap(UString("Index")); // none connected
            data->AddOutput(out);
            return true;
        }
    };
    Rule::NodeLogicRegistrar whole(ListManagement::MergeNodeTemplate::GetIdentifier(), new Whole);
    Rule::NodeLogicRegistrar singular(ListManagement::ListItemV1NodeTemplate::GetIdentifier(), new Singular);
    Runtime::Evaluation e;
    EXPECT_THROW(e.Run(UString("Merge"), {{UString("List1"), {e.Integer(1)}}}), AssertionFailed);
    EXPECT_THROW(e.Run(UString("ListItemV1"), {}), AssertionFailed);
}

// A node that puts a null pointer into a list it makes, by any way of filling
// one, is stopped the same way: the list never holds it.
TEST(HostExecution, ANullPointerPutIntoAListIsTheHostsAssertion)
{
    struct Fills : Rule::INodeLogic {
        int way = 0;
        void Execute(Rule::NodeExecutionHelper* helper) override
        {
            Rule::CompositeObjectProxy* list = Rule::Factory::CreateCompositeObjectProxy(helper, Rule::Types::List());
            Rule::ProxyList items{nullptr};
            if (way == 0) list->Append(nullptr);
            if (way == 1) list->Set(items);
            if (way == 2) list->Set(std::move(items));
            helper->AddOutput(Rule::PortInput(UString("MergedList"), {list}));
        }
    };
    auto* fills = new Fills;
    Rule::NodeLogicRegistrar registrar(ListManagement::MergeNodeTemplate::GetIdentifier(), fills);
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        fills->way = way;
        Runtime::Evaluation e;
        try {
            e.Run(UString("Merge"), {{UString("List1"), {e.Integer(1)}}});
            ADD_FAILURE() << "a null pointer went into a list";
        } catch (const AssertionFailed& stopped) {
            EXPECT_NE(std::string(stopped.what()).find("a node logic put a null pointer into a list (item 0)"),
                      std::string::npos)
                << stopped.what();
        }
    }
}
