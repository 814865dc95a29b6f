#pragma once
#include "Korvel/Export.h"
// The host's rule service as a node logic sees it.
#include "Korvel/Memory.h"
#include "Korvel/OM.h"
#include "Korvel/Rule/Identifier.h"
#include "Korvel/Rule/ObjectProxy.h"
#include "Korvel/Rule/PortInput.h"

#include <vector>

#pragma GCC visibility push(default)

namespace Korvel::Runtime {
class Execution;
}

namespace Korvel::Rule {

// What the host hands a node logic for one execution of one node.
class KORVEL_API NodeExecutionHelper : public OM::Object {
public:
    static constexpr OM::ClassId ThisClassId = OM::ClassIds::NodeExecutionHelper;

    explicit NodeExecutionHelper(Runtime::Execution& execution) noexcept;
    ~NodeExecutionHelper() override;

    // Fills `port` with the name and the values of one input port; an
    // unconnected port gives an empty list.
    void GetInput(const UString& portName, PortInput& port) const;
    // Every connected input port: by name, bytewise ...
    void GetInput(PortInputs& ports) const;
    // ... or in the node's port order, added ports last.
    void GetInputInOrder(PortInputs& ports) const;

    void AddOutput(const PortInput& output);
    void AddError(const UString& text);
    void AddWarning(const UString& text);
    void AddPortValidationError(const UString& portName, const UString& text);
    void AddPortValidationWarning(const UString& portName, const UString& text);

    // The owner value that typed proxy constructors take.
    virtual unsigned GetTag() const noexcept;
    // The key of the executed node's template in the template catalogue.
    const UString& GetTemplateKey() const noexcept;

    Runtime::Execution& GetExecution() const noexcept { return execution_; }

private:
    Runtime::Execution& execution_;
};

// Host side: one port's value in one combination.
struct SingularSlot {
    UString name;
    ObjectProxy* value;
};
using SingularSlots = std::vector<SingularSlot>;

// Host side: one output port of a singular node, with the values its
// executions gave so far; `given` marks the running execution's value.
struct SingularOutputSlot {
    UString name;
    std::vector<ObjectProxy*> values;
    bool given = false;
};
using SingularOutputSlots = std::vector<SingularOutputSlot>;

// One combination of input values of a singular node.
class KORVEL_API NodeSingularExecutionData {
public:
    // `outputs`: where AddOutput puts this combination's values, one per port.
    NodeSingularExecutionData(NodeExecutionHelper& helper, const SingularSlots& values,
                              SingularOutputSlots& outputs) noexcept;
    // The value of a port for this combination; null when it has none.
    ObjectProxy* GetProxyFromInputMap(const UString& portName) const noexcept;
    // The list of a list port (never null for a list port of the template).
    CompositeObjectProxy* GetCompositeProxyFromInputMap(const UString& portName) const noexcept;
    NodeExecutionHelper* GetHelper() const noexcept { return &helper_; }
    // A port that an earlier call of the same combination gave keeps that value.
    void AddOutput(const ProxyMap& outputs);

private:
    NodeExecutionHelper& helper_;
    const SingularSlots& values_;
    SingularOutputSlots& outputs_;
};

class KORVEL_API INodeLogic {
public:
    enum ExecutionProcess { WholeLists = 0, PerCombination = 1 };

    INodeLogic() = default;
    INodeLogic(const INodeLogic&) = delete;
    INodeLogic& operator=(const INodeLogic&) = delete;

    // Slot order matters to the host: keep it.
    virtual ExecutionProcess GetExecutionProcess() const;
    virtual void StartExecution(NodeExecutionHelper* helper);
    virtual void Execute(NodeExecutionHelper* helper) = 0;
    virtual bool GetDefaultInput(NodeExecutionHelper* helper, PortInput& port) const;
    virtual bool CanUseOptionalValue(const UString& portName) const;
    virtual ~INodeLogic();
    virtual bool ValidateListInput(NodeExecutionHelper* helper) const;
    virtual void OnInputCountMismatch(NodeExecutionHelper* helper) const;
    virtual bool CanProcessRawData() const;
    // The host's own version gives one null of the port's value type.
    virtual void GetDefaultInputInternal(NodeExecutionHelper* helper, PortInput& port) const;
};

class KORVEL_API ISingularNodeLogic : public INodeLogic {
public:
    // Matches the input values into combinations and runs ExecuteSingular
    // once per combination.
    void Execute(NodeExecutionHelper* helper) override;
    virtual bool ExecuteSingular(NodeSingularExecutionData* data) = 0;
    virtual bool CanProcessNullInput(const UString& portName) const;
    virtual bool ValidateInput(NodeSingularExecutionData* data) const;
    virtual bool ProcessExecution(NodeSingularExecutionData* data);
    virtual void ProcessNullInput(NodeExecutionHelper* helper, const UString& portName) const;
};

// While it lives, `logic` serves the template `templateId`; the host owns
// `logic` from here on and destroys it with the registrar.
class KORVEL_API NodeLogicRegistrar {
public:
    NodeLogicRegistrar(const Identifier& templateId, INodeLogic* logic);
    ~NodeLogicRegistrar();
    NodeLogicRegistrar(const NodeLogicRegistrar&) = delete;
    NodeLogicRegistrar& operator=(const NodeLogicRegistrar&) = delete;

private:
    Identifier templateId_;
    INodeLogic* logic_;
};

class KORVEL_API NodePort {
public:
    NodePort(UString name, Identifier valueType, bool perItem, UString description = {})
        : name_(std::move(name)), valueType_(valueType), perItem_(perItem), description_(std::move(description))
    {
    }
    const UString& GetName() const noexcept { return name_; }
    Identifier GetValueIdentifier() const noexcept { return valueType_; }
    // Singular templates: one value per execution rather than the whole list.
    bool IsPerItem() const noexcept { return perItem_; }
    // What the port takes or gives, for catalogues and editors; "" for none.
    const UString& GetDescription() const noexcept { return description_; }

private:
    UString name_;
    Identifier valueType_;
    bool perItem_;
    UString description_;
};

class KORVEL_API NodeTemplate {
public:
    using Ports = std::vector<Memory::SharedPtr<NodePort>>;
    NodeTemplate(UString name, Identifier id, bool singular, Ports inputs, Ports outputs, std::vector<UString> families,
                 UString description = {});

    const UString& GetName() const noexcept { return name_; }
    Identifier GetIdentifier() const noexcept { return id_; }
    const UString& GetKey() const noexcept { return key_; }
    bool IsSingular() const noexcept { return singular_; }
    Memory::SharedPtr<NodePort> GetInputPort(const UString& name) const;
    Memory::SharedPtr<NodePort> GetOutputPort(const UString& name) const;
    const Ports& GetInputs() const noexcept { return inputs_; }
    const Ports& GetOutputs() const noexcept { return outputs_; }
    // Prefixes of the port families a user may add ports to ("" takes any name).
    const std::vector<UString>& GetFamilies() const noexcept { return families_; }
    // Whether `name` is an added port of one of the families (not a template input).
    bool IsFamilyPort(const UString& name) const;
    // What the node does, for catalogues and editors; "" for none (the
    // host's own templates: their descriptions are the library's).
    const UString& GetDescription() const noexcept { return description_; }

private:
    UString name_;
    Identifier id_;
    UString key_;
    bool singular_;
    Ports inputs_, outputs_;
    std::vector<UString> families_;
    UString description_;
};

// While it lives, a template that a plug-in describes (its name, its ports
// with their value types, and whether its logic runs per combination) is in
// the host's catalogue beside the host's own: documents name it, and a
// NodeLogicRegistrar serves it. The host keeps a copy of the description. A
// name or an identifier that is taken is refused (Runtime::LoadError).
class KORVEL_API NodeTemplateRegistrar {
public:
    explicit NodeTemplateRegistrar(const NodeTemplate& description);
    ~NodeTemplateRegistrar();
    NodeTemplateRegistrar(const NodeTemplateRegistrar&) = delete;
    NodeTemplateRegistrar& operator=(const NodeTemplateRegistrar&) = delete;

private:
    Memory::SharedPtr<NodeTemplate> declared_;
};

class KORVEL_API INodeCatalog {
public:
    virtual ~INodeCatalog() = default;
    virtual Memory::SharedPtr<NodeTemplate> GetNodeTemplate(const UString& key) const = 0;
};

class KORVEL_API RegistrationService {
public:
    static INodeCatalog* GetNodeTemplateCatalog();
    // The node logic registered for a template, or null. The pointer is
    // good while its plug-in stays loaded; Evaluation::Run holds the logic
    // for the call, so that an unload waits for it.
    static INodeLogic* FindNodeLogic(const Identifier& templateId);
};

} // namespace Korvel::Rule

#pragma GCC visibility pop
