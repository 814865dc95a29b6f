// Templates that a plug-in declares live as long as the plug-in: declared
// when it loads, withdrawn when it unloads, and a template still held by
// the program outlives the plug-in's code.
#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>

using namespace Korvel;

// These tests follow a template from declaration to withdrawal, comparing the host's template
// count before and after each step. Declarations come either from a plug-in, whose Plugin object
// bounds their life, or from a NodeTemplateRegistrar in the test itself. The first test repeats
// load, lookup, run and unload; the others provoke refusals and check that the tables are as they
// were.
TEST(DeclaredTemplates, LiveWhileTheirPluginIsLoaded)
{
    const std::size_t hostTemplates = Runtime::Templates().size();
    Memory::SharedPtr<Rule::NodeTemplate> held;
    // Later cycles show that a withdrawn name and identifier can be declared again.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        {
            Runtime::Plugin plugin(ORDWYN_TEST_PLUGIN_TALLY);
            held = Runtime::FindTemplate(UString("Tally"));
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(held->GetKey(), UString("Tests::TallyNodeTemplate"));
            ASSERT_EQ(held->GetInputs().size(), 1u);
            EXPECT_EQ(held->GetInputs()[0]->GetValueIdentifier(), Rule::Types::List());
            EXPECT_FALSE(held->IsSingular());
            auto sum = Runtime::FindTemplate(UString("TallySum"));
            ASSERT_NE(sum, nullptr);
            EXPECT_TRUE(sum->IsSingular());
            EXPECT_TRUE(sum->GetInputs()[0]->IsPerItem());
            EXPECT_EQ(Rule::RegistrationService::GetNodeTemplateCatalog()->GetNodeTemplate(UString("Tests::TallyNodeTemplate")),
                      held);
            EXPECT_NE(Rule::RegistrationService::FindNodeLogic(held->GetIdentifier()), nullptr);
            // The two extra templates are Tally and TallySum.
            EXPECT_EQ(Runtime::Templates().size(), hostTemplates + 2);

            Runtime::Evaluation evaluation;
            auto outcome = evaluation.Run(UString("Tally"), {{UString("List"), {evaluation.Integer(4), evaluation.Integer(5)}}});
            ASSERT_EQ(outcome.outputs.size(), 1u);
            // Tally counts items: the values 4 and 5 give 2, not their sum 9.
            EXPECT_EQ(Rule::IntegerObjectProxy::GetInteger(outcome.outputs[0].values.at(0)), 2);
        }
        EXPECT_EQ(Runtime::FindTemplate(UString("Tally")), nullptr);
        EXPECT_EQ(Runtime::Templates().size(), hostTemplates);
        // The identifier is read from the held template, so the lookup still has a valid key after
        // the unload.
        EXPECT_EQ(Rule::RegistrationService::FindNodeLogic(held->GetIdentifier()), nullptr);
        // The plug-in's code is gone; the host's copy of its template is not.
        EXPECT_EQ(held->GetName(), UString("Tally"));
        EXPECT_EQ(held->GetOutputs().at(0)->GetName(), UString("Count"));
        held.reset();
    }
}

TEST(DeclaredTemplates, AClashUnloadsThePluginWithEverythingItDeclared)
{
    Runtime::Plugin first(ORDWYN_TEST_PLUGIN_TALLY);
    // Both counts are taken with the first plug-in loaded, so equality later means the failed load
    // took back its own entries and left the first one's alone.
    const std::size_t templates = Runtime::Templates().size();
    const std::size_t logics = Runtime::RegisteredTemplates().size();
    // A constructor that throws leaves no object and runs no destructor of Plugin, so the
    // withdrawal has to happen before the exception gets out.
    EXPECT_THROW(Runtime::Plugin again(ORDWYN_TEST_PLUGIN_TALLY_AGAIN), Runtime::LoadError);
    EXPECT_EQ(Runtime::Templates().size(), templates);
    EXPECT_EQ(Runtime::RegisteredTemplates().size(), logics);
    EXPECT_NE(Runtime::FindTemplate(UString("Tally")), nullptr);
}

TEST(DeclaredTemplates, BadOrTakenDescriptionsAreRefused)
{
    auto port = [](const char* name) { return std::make_shared<Rule::NodePort>(UString(name), Rule::Types::List(), false); };
    auto describe = [](const char* name, const char* id, Rule::NodeTemplate::Ports inputs, Rule::NodeTemplate::Ports outputs) {
        return Rule::NodeTemplate(UString(name), Rule::Identifier(id), false, std::move(inputs), std::move(outputs), {});
    };
    // Each row pairs a description with a part of the error it must cause. A null port is reported
    // like a nameless one. The last two rows clash on one key each: CullN reuses a host name under
    // a new identifier, Other a host identifier under a new name.
    struct Row {
        Rule::NodeTemplate description;
        const char* says;
    } rows[] = {
        {describe("", "Tests::NamelessNodeTemplate", {port("List")}, {}), "the program declares a template without a name"},
        {describe("Twice", "Tests::TwiceNodeTemplate", {port("List"), port("List")}, {}),
         "the template 'Twice' with two input ports named 'List'"},
        {describe("Unnamed", "Tests::UnnamedNodeTemplate", {}, {port("")}), "with an output port without a name"},
        {describe("Missing", "Tests::MissingNodeTemplate", {nullptr}, {}), "with an input port without a name"},
        {describe("CullN", "Tests::CullNNodeTemplate", {}, {}), "whose name or identifier the host already declares"},
        {describe("Other", "ListManagement::CullNNodeTemplate", {}, {}), "whose name or identifier the host already declares"},
    };
    const std::size_t templates = Runtime::Templates().size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        try {
            // The constructor itself must throw; reaching the next line is the failure, and the
            // remaining rows still run.
            Rule::NodeTemplateRegistrar declared(row.description);
            ADD_FAILURE() << "declared";
        } catch (const Runtime::LoadError& e) {
            EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << e.what();
        }
        // A refused description must leave nothing behind, or it would upset the rows after it.
        EXPECT_EQ(Runtime::Templates().size(), templates);
    }
    // A good one from the program itself lives as long as its registrar.
    {
        // List may name both an input and an output: port names need to differ only within one
        // direction. The closing brace destroys the registrar, which withdraws the template.
        Rule::NodeTemplateRegistrar declared(describe("Fine", "Tests::FineNodeTemplate", {port("List")}, {port("List")}));
        EXPECT_NE(Runtime::FindTemplate(UString("Fine")), nullptr);
    }
    EXPECT_EQ(Runtime::FindTemplate(UString("Fine")), nullptr);
}
