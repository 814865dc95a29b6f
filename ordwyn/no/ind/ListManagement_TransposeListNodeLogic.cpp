// TransposeList: reads `List` as rows (each a list) and hands the columns
// to `List`: column j holds item j of every non-empty row, shorter rows
// repeating from their start, so there are as many columns as the longest
// row has items. Empty rows (and nulls of the list class) are skipped.
// A row that is not a list: no output. No rows, or only empty ones: an
// empty output. Columns are new lists typed after the first non-empty row;
// their items are the very proxies of the rows.
#include "Toolkit.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Korvel::ListManagement {

class TransposeListNodeLogic final : public ListNode {
    using T = TransposeListNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput rows = ReadInput(helper, T::GetListInputName());
        int width = 0;
        for (const ObjectProxy* row : rows.second) {
            if (!IsList(row)) return;
            width = std::max(width, static_cast<const CompositeObjectProxy*>(row)->GetCount());
        }

        std::vector<CompositeObjectProxy*, Memory::SMAlloc<CompositeObjectProxy*>> columns;
        if (width > 0) {
            for (const ObjectProxy* row : rows.second) {
                ProxyList cells;
                static_cast<const CompositeObjectProxy*>(row)->Get(cells);
                if (cells.empty()) continue;
                if (columns.empty()) {
                    columns.reserve(static_cast<std::size_t>(width));
                    for (int j = 0; j < width; ++j) columns.push_back(NewList(helper, row->GetIdentifier(), {}));
                }
                // Cycling through the row without a division per cell.
                std::size_t cell = 0;
                for (CompositeObjectProxy* column : columns) {
                    column->Append(cells[cell]);
                    if (++cell == cells.size()) cell = 0;
                }
            }
        }
        AddOutput(helper, T::GetListOutputName(), ProxyList(columns.begin(), columns.end()));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(TransposeListNodeLogic)

} // namespace Korvel::ListManagement
