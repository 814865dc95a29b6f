// Templates that a plug-in declares live as long as the plug-in: declared
// when it loads, withdrawn when it unloads, and a template still held by
// the program outlives the plug-in's code.
#include "Korvel/Runtime/Runtime.h"

#include <gtest/gtest.h>

using namespace Korvel;

TEST(DeclaredTemplates, LiveWhileTheirPluginIsLoaded)
{
    const std::size_t hostTemplates = Runtime::Templates().size();
    Memory::SharedPtr<Rule::NodeTemplate> held;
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
            EXPECT_EQ(Runtime::Templates().size(), hostTemplates + 2);

            Runtime::Evaluation evaluation;
            auto outcome = evaluation.Run(UString("Tally"), {{UString("List"), {evaluation.Integer(4), evaluation.Integer(5)}}});
            ASSERT_EQ(outcome.outputs.size(), 1u);
            EXPECT_EQ(Rule::IntegerObjectProxy::GetInteger(outcome.outputs[0].values.at(0)), 2);
        }
        EXPECT_EQ(Runtime::FindTemplate(UString("Tally")), nullptr);
        EXPECT_EQ(Runtime::Templates().size(), hostTemplates);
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
    const std::size_t templates = Runtime::Templates().size();
    const std::size_t logics = Runtime::RegisteredTemplates().size();
    EXPECT_THROW(Runtime::Plugin again(ORDWYN_TEST_PLUGIN_TALLY_AGAIN), Runtime::LoadError);
    EXPECT_EQ(Runtime::Templates().size(), templates);
    EXPECT_EQ(Runtime::RegisteredTemplates().size(), logics);
    EXPECT_NE(Runtime::FindTemplate(UString("Tally")), nullptr);
}
