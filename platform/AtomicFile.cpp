#include "platform/AtomicFile.h"
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace oi {

namespace {

bool fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

} // namespace

bool writeFileAtomically(const QString &fileName, const char *data, qint64 size, QString *reason)
{
    if (fileName.isEmpty())
        return fail(reason, QStringLiteral("no file name"));
    if (size < 0 || (size > 0 && !data))
        return fail(reason, QStringLiteral("nothing to write"));
    if (QFileInfo(fileName).isDir())
        return fail(reason, QStringLiteral("a folder has that name"));
    // The destructor of an uncommitted QSaveFile removes its temporary file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(reason, file.errorString());
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.write(data + done, size - done);
        if (n <= 0) {
            const QString why = file.errorString();
            file.cancelWriting();
            return fail(reason, why);
        }
        done += n;
    }
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(reason, why);
    }
    // Some file systems report a full disk only when the data is synced, and
    // commit() ignores a failed sync; a file system that cannot sync at all
    // (EINVAL) is no failure.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return fail(reason, why);
    }
    // commit() renames the temporary file over the target; a failure removes
    // the temporary file.
    if (!file.commit())
        return fail(reason, file.errorString());
    return true;
}

bool writeFileAtomically(const QString &fileName, const QByteArray &data, QString *reason)
{
    return writeFileAtomically(fileName, data.constData(), data.size(), reason);
}

bool saveImageAtomically(const QImage &image, const QString &fileName, const char *format, QString *reason)
{
    if (image.isNull())
        return fail(reason, QStringLiteral("there is no image"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format) || bytes.isEmpty())
        return fail(reason, QStringLiteral("the image could not be encoded"));
    buffer.close();
    return writeFileAtomically(fileName, bytes, reason);
}

} // namespace oi
