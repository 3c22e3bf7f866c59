// The benchmarks' one table: a row per figure, printed as a Markdown pipe table so that the
// report can quote a run as it is. Platform-free.
#pragma once

#include <string>
#include <vector>

enum class Verdict {
    None,  // a figure with no target of its own (a baseline, a ceiling, a detail)
    Met,
    Missed,
    Missing,  // the benchmark could not produce the figure; the value says why
};

struct ResultRow {
    std::string benchmark;  // "1 Stream throughput"
    std::string figure;     // "pointer form / plain loop"
    std::string value;      // "0.93", "412 MB/s"
    std::string target;     // ">= 0.90", or empty
    Verdict verdict = Verdict::None;
};

class ResultTable {
public:
    void Add(ResultRow row) { m_rows.push_back(std::move(row)); }
    // A figure without a target of its own.
    void AddDetail(const std::string &benchmark, const std::string &figure, const std::string &value);
    void AddTargeted(const std::string &benchmark, const std::string &figure, const std::string &value,
                     const std::string &target, bool met);
    void AddMissing(const std::string &benchmark, const std::string &figure, const std::string &reason);

    const std::vector<ResultRow> &Rows() const { return m_rows; }
    size_t CountMissing() const;

    // Columns padded to their widest cell; the benchmark name is written once per group.
    std::string Format() const;

private:
    std::vector<ResultRow> m_rows;
};

const char *VerdictText(Verdict verdict);

// Fixed-point text with `decimals` digits after the point ("0.93").
std::string FormatNumber(double value, int decimals);
// value with a unit, choosing the decimals by size: "412 MB/s", "3.4 ms", "0.021 s".
std::string FormatQuantity(double value, const std::string &unit);
