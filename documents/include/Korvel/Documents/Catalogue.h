#pragma once
// The node catalogue as editors and scripts need it: every template the host
// knows, its ports with their value types and how the node takes them, its
// port families and a one-line description. Shared by `ordwyn nodes`, the
// server and the Python module, so they all describe nodes alike.
#include "Korvel/Documents/Document.h"

#include <string>
#include <string_view>
#include <vector>

namespace ordwyn {

struct CataloguePort {
    std::string name;
    std::string type;     // Integer, Double, Boolean, String, List or Object
    bool perItem = false; // one value per execution rather than the port's whole list
    std::string description; // what the template says the port takes or gives; "" for none
};

// Ports a user may add beside the template's inputs: names that begin with
// `prefix` ("" takes any name that is not one of the template's inputs).
struct CatalogueFamily {
    std::string prefix;
    std::string type; // the type of the template input of that name; List where there is none
    bool perItem = false;
};

struct CatalogueNode {
    std::string name;
    bool registered = false; // a node logic serves the template
    bool singular = false;   // runs once per combination of item values
    std::string description; // Markdown code spans for names: the template's own, else this library's; "" for none
    std::vector<CataloguePort> inputs, outputs;
    std::vector<CatalogueFamily> families;
};

// The templates of the host runtime, in catalogue order, as they stand now
// (registration follows the plug-ins loaded).
std::vector<CatalogueNode> Catalogue();

// One object per node:
// {"name", "registered", "inputs": [NAME...], "outputs": [NAME...],
//  "execution": "lists" | "singular", "description",
//  "inputPorts": [{"name", "type", "takes": "list" | "item", "description"?}...],
//  "outputPorts": [{"name", "type", "gives": "list" | "item", "description"?}...],
//  "families": [{"prefix", "type", "takes"}...]}
// (a port's "description" only where its template gives one).
Json CatalogueJson(const std::vector<CatalogueNode>& catalogue);
// CatalogueJson(Catalogue()) as indented text with a final newline.
std::string CatalogueText();

// The description of the node template `name`, or "" when there is none.
std::string_view NodeDescription(std::string_view name);

} // namespace ordwyn
