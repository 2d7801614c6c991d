#include "platform/LibraryLoader.h"
#include <QDir>
#include <QFile>
#include <dlfcn.h>

namespace oi {

bool SharedLibrary::open(const QString &absolutePath)
{
    close();
    if (absolutePath.isEmpty() || !QDir::isAbsolutePath(absolutePath))
        return false;
    // RTLD_NODELETE: every FFT container opens and closes its own handle, and
    // unloading the math library with its last handle would throw away (and
    // leak) the transform library's plan caches, only to rebuild them for the
    // next container.
    m_handle = dlopen(QFile::encodeName(absolutePath).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return m_handle != nullptr;
}

void SharedLibrary::close()
{
    if (m_handle) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

void *SharedLibrary::symbol(const char *name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

} // namespace oi
