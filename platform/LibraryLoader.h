#pragma once
// Loading a shared library by absolute path and binding its exports.
#include <QString>

namespace oi {

class SharedLibrary
{
public:
    SharedLibrary() = default;
    ~SharedLibrary() { close(); }
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    // Only an absolute path is accepted: a bare name would go through the
    // loader's search path and could pick up a planted library.
    bool open(const QString &absolutePath);
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    void *symbol(const char *name) const;

private:
    void *m_handle = nullptr;
};

} // namespace oi
