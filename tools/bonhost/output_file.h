// The files bonhost writes: a recording and the JSON report. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/bonhost/reports.h"

namespace bonhost {

// The file a record writes into, created anew (an old one of the name is replaced).
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool Create(const std::string &path, HostFailure *failure);
    bool Write(const uint8_t *data, size_t size);
    const std::string &Error() const { return m_error; }  // why the last Write failed

private:
    intptr_t m_handle = -1;  // the file's HANDLE or descriptor; -1 (INVALID_HANDLE_VALUE) for none
    std::string m_error;
};

// Writes `text` as the whole file; `error` says why not.
bool WriteTextFile(const std::string &path, const std::string &text, std::string *error);

}  // namespace bonhost
