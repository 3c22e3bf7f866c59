// A file of given bytes in the temporary folder, removed again at the end of the test. Its path
// is wide text, as the driver takes its settings file's path on every platform.
#pragma once

#include <string>

class TemporaryFile {
public:
    explicit TemporaryFile(const std::string &bytes);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    const wchar_t *Path() const { return m_path.c_str(); }

private:
    std::wstring m_path;
};
