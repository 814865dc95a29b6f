// A null pointer is no value: the runtime refuses one where values enter
// (the inputs of Run, the items of List) before any node runs, so that no
// node and no host walker ever meets one. A null proxy is a value, and
// still reaches every node.
#include "Harness.h"

#include <functional>
#include <string>
#include <vector>

using namespace ordwyn::test;
using namespace Korvel;
using Rule::ObjectProxy;

namespace {

// The ports a document may connect: the template's inputs, and one added
// port of each family.
std::vector<UString> ConnectablePorts(const Rule::NodeTemplate& t)
{
    std::vector<UString> ports;
    for (const auto& input : t.GetInputs()) ports.push_back(input->GetName());
    for (const UString& prefix : t.GetFamilies()) ports.push_back(UString(prefix.str().empty() ? "Added" : prefix.str() + "9"));
    return ports;
}

struct Shape {
    const char* name;
    std::function<Runtime::Values(Runtime::Evaluation&, ObjectProxy* missing)> make;
};

const Shape kShapes[] = {
    {"alone", [](Runtime::Evaluation&, ObjectProxy* m) { return Runtime::Values{m}; }},
    {"beside values", [](Runtime::Evaluation& e, ObjectProxy* m) { return Runtime::Values{e.Integer(1), m, e.Integer(2)}; }},
    {"last of a list of lists",
     [](Runtime::Evaluation& e, ObjectProxy* m) { return Runtime::Values{e.List({e.Integer(1)}), m}; }},
};

// Runs `t` with `port` given `shape` around `missing` and every other port
// one integer.
Runtime::Outcome RunWith(Runtime::Evaluation& e, const Rule::NodeTemplate& t, const UString& port, const Shape& shape,
                         ObjectProxy* missing)
{
    std::vector<Runtime::Port> inputs;
    for (const UString& name : ConnectablePorts(t))
        inputs.push_back({name, name == port ? shape.make(e, missing) : Runtime::Values{e.Integer(1)}});
    return e.Run(t.GetName(), inputs);
}

} // namespace

TEST(NullPointers, RunRefusesOneOnAnyPortOfEveryNodeAndANullProxyStillRuns)
{
    EnsurePluginLoaded();
    std::size_t nodes = 0;
    for (const auto& t : Runtime::Templates()) {
        if (!Rule::RegistrationService::FindNodeLogic(t->GetIdentifier())) continue;
        ++nodes;
        for (const UString& port : ConnectablePorts(*t))
            for (const Shape& shape : kShapes) {
                SCOPED_TRACE(t->GetName().str() + ", port " + port.str() + ", " + shape.name);
                Runtime::Evaluation e(std::size_t(16) << 20);
                try {
                    RunWith(e, *t, port, shape, nullptr);
                    ADD_FAILURE() << "a null pointer was run";
                } catch (const Runtime::BadRequest& refused) {
                    const std::string why = refused.what();
                    EXPECT_NE(why.find("null pointer"), std::string::npos) << why;
                    EXPECT_NE(why.find("'" + port.str() + "'"), std::string::npos) << why;
                }
                // The same places hold a null proxy: a value like any other.
                EXPECT_NO_THROW(RunWith(e, *t, port, shape, e.Null(ObjectProxy::Kind::Object)));
                EXPECT_NO_THROW(RunWith(e, *t, port, shape, e.List({e.Integer(3), e.Null(ObjectProxy::Kind::Integer)})));
            }
    }
    EXPECT_EQ(nodes, 47u);
}

TEST(NullPointers, ListRefusesOneAmongItsItemsAndTheEvaluationGoesOn)
{
    EnsurePluginLoaded();
    Runtime::Evaluation e;
    const std::vector<std::pair<const char*, std::function<void()>>> refusals = {
        {"alone", [&] { e.List({nullptr}); }},
        {"beside items", [&] { e.List({e.Integer(1), nullptr, e.Integer(2)}); }},
        {"typed", [&] { e.List({e.String("a"), nullptr}, Rule::Types::String()); }},
        {"nested", [&] { e.List({e.List({e.Integer(1), nullptr})}); }},
        {"a null of no kind", [&] { e.Null(static_cast<ObjectProxy::Kind>(99)); }},
    };
    for (const auto& [name, make] : refusals) {
        SCOPED_TRACE(name);
        EXPECT_THROW(make(), Runtime::BadRequest);
    }
    auto outcome = e.Run(UString("ListLength"), {{UString("List"), {e.Integer(1), e.Null(ObjectProxy::Kind::List)}}});
    ASSERT_EQ(outcome.outputs.size(), 1u);
    ASSERT_EQ(outcome.outputs[0].values.size(), 1u);
    EXPECT_EQ(Rule::IntegerObjectProxy::GetInteger(outcome.outputs[0].values[0]), 2);
}

// Every way of filling a list refuses a null pointer, as List does, and
// leaves the list as it was: no node then meets one nested in a list
// (RemoveDuplicates once crashed on one in the similarity index, and
// FlattenList asserted).
TEST(NullPointers, EveryWayOfFillingAListRefusesOne)
{
    EnsurePluginLoaded();
    using Rule::CompositeObjectProxy;
    using Rule::ProxyList;
    struct Way {
        const char* name;
        std::function<void(Runtime::Evaluation&, CompositeObjectProxy*)> fill;
        const char* told;
    };
    const Way ways[] = {
        {"Append to an empty list made for its count",
         [](Runtime::Evaluation&, CompositeObjectProxy* l) { l->Append(nullptr); }, "list item 1 is a null pointer"},
        {"Append past the count", [](Runtime::Evaluation& e, CompositeObjectProxy* l) {
             l->Append(e.Integer(2));
             l->Append(e.Integer(3));
             l->Append(nullptr);
         }, "list item 3 is a null pointer"},
        {"Set from a copy",
         [](Runtime::Evaluation& e, CompositeObjectProxy* l) {
             const ProxyList items{e.Integer(2), nullptr};
             l->Set(items);
         },
         "list item 1 is a null pointer"},
        {"Set from a moved list",
         [](Runtime::Evaluation& e, CompositeObjectProxy* l) { l->Set(ProxyList{e.Integer(2), e.Integer(3), nullptr}); },
         "list item 2 is a null pointer"},
        {"Set of one long list", [](Runtime::Evaluation& e, CompositeObjectProxy* l) {
             ProxyList items(1000, e.Integer(2));
             items[777] = nullptr;
             l->Set(std::move(items));
         }, "list item 777 is a null pointer"},
    };
    // The lists a way is tried on: one made for a count (its items beside
    // it), one made for none (its items on the heap), one of List.
    const std::vector<std::pair<const char*, std::function<CompositeObjectProxy*(Runtime::Evaluation&)>>> lists = {
        {"EmptyList", [](Runtime::Evaluation& e) {
             auto* l = e.EmptyList(2);
             l->Append(e.Integer(1));
             return l;
         }},
        {"EmptyList without a count", [](Runtime::Evaluation& e) {
             auto* l = e.EmptyList(0);
             l->Append(e.Integer(1));
             return l;
         }},
        {"List", [](Runtime::Evaluation& e) { return e.List({e.Integer(1)}); }},
    };
    for (const auto& [listName, make] : lists)
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + ", a list of " + listName);
            Runtime::Evaluation e;
            CompositeObjectProxy* list = make(e);
            const std::size_t before = list->Items().size();
            try {
                way.fill(e, list);
                ADD_FAILURE() << "a null pointer went into a list";
            } catch (const Runtime::BadRequest& refused) {
                EXPECT_STREQ(refused.what(), way.told);
            }
            for (ObjectProxy* item : list->Items()) ASSERT_NE(item, nullptr);
            EXPECT_GE(list->Items().size(), before);
            // The list holds values only, and the nodes that once met the
            // pointer run on it.
            for (const char* node : {"RemoveDuplicates", "FlattenList"}) {
                const char* port = std::string(node) == "RemoveDuplicates" ? "ListInput" : "List";
                EXPECT_NO_THROW(e.Run(UString(node), {{UString(port), {list, e.List({list})}}})) << node;
            }
        }
}

// The values are tested as the node is handed them, and what it was not
// handed after it returns: the error is the same whichever way it is found,
// naming the first null pointer in document order.
TEST(NullPointers, RefusedWhereverTheNodeMeetsItOrNot)
{
    EnsurePluginLoaded();
    Runtime::Evaluation e;
    ObjectProxy* one = e.Integer(1);
    struct Refusal {
        const char* name;
        const char* node;
        std::vector<Runtime::Port> inputs;
        const char* told;
    };
    const Refusal refusals[] = {
        // An empty list: CullIndices never reads its indices.
        {"a port the node does not read", "CullIndices",
         {{UString("List"), {}}, {UString("Indices"), {one, nullptr}}},
         "value 1 of input port 'Indices' is a null pointer"},
        // Merge reads List1 first; List2 comes first in the request.
        {"two ports, the later read first", "Merge",
         {{UString("List2"), {nullptr}}, {UString("List1"), {one, nullptr}}},
         "value 0 of input port 'List2' is a null pointer"},
        // The first execution is skipped for its null proxy; the second meets the pointer.
        {"an item port after a skipped execution", "ListItemV1",
         {{UString("list"), {one}}, {UString("Index"), {e.Null(ObjectProxy::Kind::Integer), nullptr}}},
         "value 1 of input port 'Index' is a null pointer"},
        {"a list port of a singular node", "ListItemV1",
         {{UString("list"), {one, one, nullptr}}, {UString("Index"), {one}}},
         "value 2 of input port 'list' is a null pointer"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        try {
            e.Run(UString(r.node), r.inputs);
            ADD_FAILURE() << "a null pointer was run";
        } catch (const Runtime::BadRequest& refused) {
            EXPECT_EQ(std::string(refused.what()), r.told);
        }
    }

    // The node runs out of memory taking its list, before the null pointer
    // at its end is seen: the null pointer is the error told even so.
    Runtime::Values many(200000, one);
    many.back() = nullptr;
    Runtime::Evaluation small(std::size_t(1) << 20);
    try {
        small.Run(UString("ListLength"), {{UString("List"), many}});
        ADD_FAILURE() << "a null pointer was run";
    } catch (const Runtime::BadRequest& refused) {
        EXPECT_EQ(std::string(refused.what()), "value 199999 of input port 'List' is a null pointer");
    }
    many.back() = one;
    EXPECT_THROW(small.Run(UString("ListLength"), {{UString("List"), many}}), Memory::OutOfMemory);
}
