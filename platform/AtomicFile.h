#pragma once
// The one way this program writes a file. The new contents go to a temporary
// file beside the target, every write and the final flush are checked, and
// the temporary file replaces the target only when all of it reached the
// disk. On any failure the target keeps its old bytes and no temporary file
// stays behind. A symbolic link as the target stays a link: its target file
// is written. A read-only file or a folder in the target's place is a failure.
//
// Why not QSaveFile alone: its commit() reports success when data still held
// in its write buffer fails to reach the disk at close, which replaced small
// files (presets, the settings file, small images) by empty ones on a full
// disk. The file is therefore opened unbuffered, so each write reports its own
// failure.
#include <QByteArray>
#include <QString>

class QImage;

namespace oi {

// True when fileName holds exactly data afterwards. On failure reason (when
// given) receives the system's words for what went wrong.
bool writeFileAtomically(const QString &fileName, const char *data, qint64 size, QString *reason = nullptr);
bool writeFileAtomically(const QString &fileName, const QByteArray &data, QString *reason = nullptr);

// Encodes image in memory in the given format ("BMP", "PNG", ...) and writes
// it as above; the file is never touched when encoding fails.
bool saveImageAtomically(const QImage &image, const QString &fileName, const char *format,
                         QString *reason = nullptr);

} // namespace oi
