#pragma once
// The sequences a node exchanges with the host.
#include "Korvel/Memory.h"
#include "Korvel/UString.h"

#include <map>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)

namespace Korvel::Rule {

class ObjectProxy;

// Borrowed proxies, in port or list order; nobody here owns them.
using ProxyList = std::vector<ObjectProxy*, Memory::SMAlloc<ObjectProxy*>>;
// A port's name with its values.
using PortInput = std::pair<UString, ProxyList>;
using PortInputs = std::vector<PortInput, Memory::SMAlloc<PortInput>>;
// One value per output port of a singular node, ordered bytewise by name.
using ProxyMap = std::map<UString, ObjectProxy*, UString::BytewiseComparator,
                          Memory::SMAlloc<std::pair<const UString, ObjectProxy*>>>;
using IntegerList = std::vector<int, Memory::SMAlloc<int>>;

} // namespace Korvel::Rule

#pragma GCC visibility pop
