// A plug-in's code may throw anything, from a node or while it starts. The
// runtime turns each into its own failure naming the node or the plug-in
// file: NodeFailure from Run, LoadError from Plugin's constructor (the
// plug-in unloaded again with nothing of it registered), and the process
// goes on.
#include "Korvel/ListManagement/NodeTemplates.h"
#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Korvel;

namespace {

bool StillMapped(const char* path)
{
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// The host's own templates only, and no logic registered.
void ExpectNothingOfAPluginLeft(const char* path)
{
    EXPECT_TRUE(Runtime::RegisteredTemplates().empty());
    for (const auto& t : Runtime::Templates()) EXPECT_FALSE(t->GetName().str().starts_with("Faulty")) << t->GetName().str();
    EXPECT_FALSE(StillMapped(path));
}

} // namespace

TEST(PluginFaults, WhatANodeThrowsComesOutAsANodeFailureNamingTheNodeAndThePlugin)
{
    Runtime::Plugin plugin(ORDWYN_TEST_PLUGIN_FAULTY_NODES);
    const std::string in = std::string("failed in the plug-in ") + ORDWYN_TEST_PLUGIN_FAULTY_NODES + ": it threw ";
    struct Case {
        const char* node;
        bool singular;
        std::string told;
    };
    const Case cases[] = {
        // Control characters of the node's text are escaped: one line.
        {"FaultyStd", false, "node 'FaultyStd' " + in + "std::runtime_error: the list\\u000awas not empty"},
        {"FaultyInt", false, "node 'FaultyInt' " + in + "an exception of type int"},
        {"FaultySingular", true, "node 'FaultySingular' " + in + "an exception of type faulty::NotAnException"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        Runtime::Evaluation e;
        try {
            e.Run(UString(c.node), {{UString("List"), {e.Integer(1)}}});
            ADD_FAILURE() << "no failure";
        } catch (const Runtime::NodeFailure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.told);
        }
        // The evaluation and the plug-in stay usable.
        EXPECT_EQ(e.Run(UString("FaultyStd"), {{UString("List"), {}}}).outputs.size(), 1u);
    }
    // A null pointer among the inputs is still the request's fault, though
    // the node throws too.
    Runtime::Evaluation e;
    EXPECT_THROW(e.Run(UString("FaultyInt"), {{UString("List"), {nullptr}}}), Runtime::BadRequest);
}

TEST(PluginFaults, APluginThatFailsToStartIsRefusedNamingItsFileWithNothingLeftRegistered)
{
    struct Case {
        const char* name;
        const char* path;
        std::string told;
    };
    const Case cases[] = {
        {"an initialiser function throws a std::exception", ORDWYN_TEST_PLUGIN_FAULTY_INIT,
         std::string("the plug-in ") + ORDWYN_TEST_PLUGIN_FAULTY_INIT +
             " failed in an initialiser function: it threw std::runtime_error: no licence for this host"},
        {"an initialiser function throws an int", ORDWYN_TEST_PLUGIN_FAULTY_INIT_INT,
         std::string("the plug-in ") + ORDWYN_TEST_PLUGIN_FAULTY_INIT_INT +
             " failed in an initialiser function: it threw an exception of type int"},
        // Inside the system loader, where no exception may pass: the
        // registrar's refusal waits for the loader to return.
        {"a static initialiser declares a taken template", ORDWYN_TEST_PLUGIN_FAULTY_STATIC,
         std::string("the plug-in ") + ORDWYN_TEST_PLUGIN_FAULTY_STATIC +
             " declares the template 'CullN' (Tests::TakenNodeTemplate), whose name or identifier the host already declares"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                Runtime::Plugin plugin(c.path);
                ADD_FAILURE() << "loaded";
            } catch (const Runtime::LoadError& refused) {
                EXPECT_EQ(std::string(refused.what()), c.told);
            }
            ExpectNothingOfAPluginLeft(c.path);
        }
    }
    // A sound plug-in loads after them.
    Runtime::Plugin plugin(ORDWYN_TEST_PLUGIN_FAULTY_NODES);
    EXPECT_EQ(Runtime::RegisteredTemplates().size(), 3u);
}

// A plug-in's own global constructor throws inside the system loader, which
// cannot pass an exception on: the process cannot go on, and it ends saying
// which plug-in and what it threw.
TEST(PluginFaultsDeathTest, AThrowFromAPluginsOwnGlobalConstructorEndsTheProcessNamingIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Runtime::Plugin plugin(ORDWYN_TEST_PLUGIN_FAULTY_GLOBAL),
                 "the plug-in .*libordwyn_test_faulty_global.so threw from a static initialiser, which the system loader "
                 "cannot pass on: it threw std::runtime_error: no configuration file");
}

// A logic the program registers itself is named as the program's, and a
// BadRequest that a node throws on its own (no null pointer among the
// inputs) is the node's failure, not the request's.
TEST(PluginFaults, ALogicOfTheProgramIsNamedAsSuch)
{
    struct Throws : Rule::INodeLogic {
        bool badRequest = false;
        void Execute(Rule::NodeExecutionHelper*) override
        {
            if (badRequest) throw Runtime::BadRequest("made up");
            throw std::logic_error("not ready");
        }
    };
    auto* logic = new Throws;
    Rule::NodeLogicRegistrar registrar(ListManagement::ListLengthNodeTemplate::GetIdentifier(), logic);
    Runtime::Evaluation e;
    for (bool badRequest : {false, true}) {
        logic->badRequest = badRequest;
        try {
            e.Run(UString("ListLength"), {{UString("List"), {e.Integer(1)}}});
            ADD_FAILURE() << "no failure";
        } catch (const Runtime::NodeFailure& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      badRequest ? "node 'ListLength' failed in the program: it threw Korvel::Runtime::BadRequest: made up"
                                 : "node 'ListLength' failed in the program: it threw std::logic_error: not ready");
        }
    }
}
