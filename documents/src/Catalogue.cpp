/*
 * Turns the runtime's node templates into plain records and prints those as JSON. Catalogue()
 * walks the templates and copies names, types and descriptions into its own strings, falling back
 * on the description table for a node whose template has no text. CatalogueJson works from the
 * records alone, so a caller can pass it a list of its own, and CatalogueText joins the two steps.
 */
#include "Korvel/Documents/Catalogue.h"

#include "Descriptions.h"

namespace ordwyn {

namespace {

// The caller decides `perItem`, because the port answers it only for inputs; for outputs it
// follows from the whole node being singular.
CataloguePort PortOf(const Korvel::Rule::NodePort& port, bool perItem)
{
    return {port.GetName().str(), port.GetValueIdentifier().GetName(), perItem, port.GetDescription().str()};
}

// `mode` is the key that holds "item" or "list": "takes" for inputs, "gives" for outputs. The
// description key is left out when there is no text, so readers must not count on it.
Json PortsJson(const std::vector<CataloguePort>& ports, const char* mode)
{
    Json list = Json::array();
    for (const CataloguePort& port : ports) {
        list.push_back({{"name", port.name}, {"type", port.type}, {mode, port.perItem ? "item" : "list"}});
        if (!port.description.empty()) list.back()["description"] = port.description;
    }
    return list;
}

Json Names(const std::vector<CataloguePort>& ports)
{
    Json list = Json::array();
    for (const CataloguePort& port : ports) list.push_back(port.name);
    return list;
}

} // namespace

// Matches the name exactly, case included, and returns an empty view for a node without a row.
std::string_view NodeDescription(std::string_view name)
{
    for (const NodeDescriptionRow& row : NodeDescriptions())
        if (row.node == name) return row.text;
    return {};
}

std::vector<CatalogueNode> Catalogue()
{
    std::vector<CatalogueNode> catalogue;
    for (const auto& t : Korvel::Runtime::Templates()) {
        CatalogueNode node;
        node.name = t->GetName().str();
        // A template can exist without logic registered under its identifier; such a node is still
        // listed, with this flag false.
        node.registered = Korvel::Rule::RegistrationService::FindNodeLogic(t->GetIdentifier()) != nullptr;
        node.singular = t->IsSingular();
        // A plug-in's template says what it does; the host's own are this library's.
        node.description = t->GetDescription().empty() ? std::string(NodeDescription(node.name)) : t->GetDescription().str();
        for (const auto& port : t->GetInputs()) node.inputs.push_back(PortOf(*port, port->IsPerItem()));
        // A singular node's outputs collect one value per execution.
        for (const auto& port : t->GetOutputs()) node.outputs.push_back(PortOf(*port, node.singular));
        for (const Korvel::UString& prefix : t->GetFamilies()) {
            // An added port is taken as the template input it is named after
            // is; the families of this library are all list ports.
            auto namesake = t->GetInputPort(prefix);
            // Without a template input of that name, the type falls back to "List" and the
            // short-circuit makes `perItem` false, so the family reads as a list port.
            node.families.push_back({prefix.str(), namesake ? namesake->GetValueIdentifier().GetName() : "List",
                                     namesake && namesake->IsPerItem()});
        }
        catalogue.push_back(std::move(node));
    }
    return catalogue;
}

Json CatalogueJson(const std::vector<CatalogueNode>& catalogue)
{
    Json list = Json::array();
    for (const CatalogueNode& node : catalogue) {
        Json families = Json::array();
        for (const CatalogueFamily& family : node.families)
            families.push_back({{"prefix", family.prefix}, {"type", family.type}, {"takes", family.perItem ? "item" : "list"}});
        // Ports appear twice, in the same order: as bare names under "inputs" and "outputs", and
        // in full under "inputPorts" and "outputPorts".
        list.push_back({{"name", node.name},
                        {"registered", node.registered},
                        {"inputs", Names(node.inputs)},
                        {"outputs", Names(node.outputs)},
                        {"execution", node.singular ? "singular" : "lists"},
                        {"description", node.description},
                        {"inputPorts", PortsJson(node.inputs, "takes")},
                        {"outputPorts", PortsJson(node.outputs, "gives")},
                        {"families", std::move(families)}});
    }
    return list;
}

std::string CatalogueText() { return CatalogueJson(Catalogue()).dump(2) + "\n"; }

} // namespace ordwyn
