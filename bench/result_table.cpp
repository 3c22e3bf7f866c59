/*
 * Collects benchmark figures as rows in the order they were added and lays them out as a Markdown
 * pipe table. The adders differ in the target and verdict they fill in. Formatting reads the rows
 * without changing them, so it can run at any point; one pass over the cells finds the column
 * widths and a second pads to them.
 */
#include "bench/result_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void ResultTable::AddDetail(const std::string &benchmark, const std::string &figure, const std::string &value)
{
    Add({benchmark, figure, value, "", Verdict::None});
}

void ResultTable::AddTargeted(const std::string &benchmark, const std::string &figure, const std::string &value,
                              const std::string &target, bool met)
{
    Add({benchmark, figure, value, target, met ? Verdict::Met : Verdict::Missed});
}

// The reason takes the value's place, so a figure that could not be produced still has its row and
// shows up in CountMissing.
void ResultTable::AddMissing(const std::string &benchmark, const std::string &figure, const std::string &reason)
{
    Add({benchmark, figure, "no figure: " + reason, "", Verdict::Missing});
}

size_t ResultTable::CountMissing() const
{
    return static_cast<size_t>(std::count_if(m_rows.begin(), m_rows.end(),
                                             [](const ResultRow &row) { return row.verdict == Verdict::Missing; }));
}

const char *VerdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Met:
        return "met";
    case Verdict::Missed:
        return "MISSED";
    case Verdict::Missing:
        return "MISSING";
    default:
        return "";
    }
}

std::string ResultTable::Format() const
{
    const std::vector<std::string> headings = {"Benchmark", "Figure", "Measured", "Target", "Result"};
    std::vector<std::vector<std::string>> cells;
    std::string previous;
    for (const ResultRow &row : m_rows) {
        // A name is blanked when it equals the one in the row before, so rows of one benchmark
        // must be added together; a name that comes back later is written again.
        cells.push_back({row.benchmark == previous ? "" : row.benchmark, row.figure, row.value, row.target,
                         VerdictText(row.verdict)});
        previous = row.benchmark;
    }

    std::vector<size_t> widths;
    for (const std::string &heading : headings)
        widths.push_back(heading.size());
    for (const auto &line : cells) {
        for (size_t c = 0; c < line.size(); ++c)
            widths[c] = std::max(widths[c], line[c].size());
    }

    auto formatLine = [&](const std::vector<std::string> &line) {
        std::string text = "|";
        // The subtraction cannot wrap, as widths already covers the headings and the cells.
        for (size_t c = 0; c < line.size(); ++c)
            text += " " + line[c] + std::string(widths[c] - line[c].size(), ' ') + " |";
        return text + "\n";
    };
    std::string text = formatLine(headings);
    text += "|";
    // Two more dashes than the width, for the space on each side of a cell.
    for (size_t width : widths)
        text += std::string(width + 2, '-') + "|";
    text += "\n";
    for (const auto &line : cells)
        text += formatLine(line);
    return text;
}

std::string FormatNumber(double value, int decimals)
{
    if (!std::isfinite(value)) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string FormatQuantity(double value, const std::string &unit)
{
    const double magnitude = std::fabs(value);
    // Decimals are chosen before rounding: 34.56 gives "34.6", while 9.996 still counts as below
    // 10 and gives "10.00".
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
    return FormatNumber(value, decimals) + " " + unit;
}
