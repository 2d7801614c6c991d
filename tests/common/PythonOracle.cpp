#include "common/PythonOracle.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace oitest {

namespace {

const char *const kPython = "/usr/bin/python3";

// Reads the inputs, runs the user's code, writes each output as
// <name>.f64 with its shape in <name>.shape.
const char *const kPrologue = R"PY(
import os, sys
import numpy as np
_d = sys.argv[1]
inputs = {}
for _f in sorted(os.listdir(_d)):
    if _f.startswith('in_') and _f.endswith('.shape'):
        _n = _f[3:-6]
        with open(os.path.join(_d, _f)) as _s:
            _shape = tuple(int(v) for v in _s.read().split())
        inputs[_n] = np.fromfile(os.path.join(_d, 'in_' + _n + '.f64'), dtype='<f8').reshape(_shape)
outputs = {}
)PY";

const char *const kEpilogue = R"PY(
for _n, _v in outputs.items():
    _a = np.array(_v, dtype='<f8', order='C')
    _a.tofile(os.path.join(_d, 'out_' + _n + '.f64'))
    with open(os.path.join(_d, 'out_' + _n + '.shape'), 'w') as _s:
        _s.write(' '.join(str(v) for v in _a.shape))
)PY";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

bool pythonHas(const std::string &modules)
{
    QStringList imports;
    for (const QString &m : QString::fromStdString(modules).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        imports << QStringLiteral("import ") + m;
    QProcess p;
    p.start(QString::fromLatin1(kPython), {QStringLiteral("-c"), imports.join(QLatin1Char(';'))});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::map<std::string, PyArray> runPython(const std::string &code, const std::map<std::string, PyArray> &inputs)
{
    std::map<std::string, PyArray> result;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        ADD_FAILURE() << "no temporary folder for the oracle";
        return result;
    }
    for (const auto &[name, a] : inputs) {
        QByteArray shape;
        for (long s : a.shape)
            shape += QByteArray::number(qlonglong(s)) + ' ';
        const QByteArray data(reinterpret_cast<const char *>(a.data.data()),
                              qsizetype(a.data.size() * sizeof(double)));
        const QString base = dir.filePath(QStringLiteral("in_") + QString::fromStdString(name));
        if (!writeFile(base + QStringLiteral(".shape"), shape) || !writeFile(base + QStringLiteral(".f64"), data)) {
            ADD_FAILURE() << "could not write the oracle's input " << name;
            return result;
        }
    }
    const QString script = dir.filePath(QStringLiteral("oracle.py"));
    if (!writeFile(script, QByteArray(kPrologue) + QByteArray::fromStdString(code) + QByteArray(kEpilogue))) {
        ADD_FAILURE() << "could not write the oracle script";
        return result;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString::fromLatin1(kPython), {script, dir.path()});
    if (!p.waitForFinished(240000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "the Python oracle failed: " << p.readAll().toStdString();
        return result;
    }
    const QStringList outs = QDir(dir.path()).entryList({QStringLiteral("out_*.shape")}, QDir::Files);
    for (const QString &f : outs) {
        const QString name = f.mid(4, f.size() - 4 - 6);
        QFile s(dir.filePath(f)), d(dir.filePath(QStringLiteral("out_") + name + QStringLiteral(".f64")));
        if (!s.open(QIODevice::ReadOnly) || !d.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "could not read the oracle's output " << name.toStdString();
            continue;
        }
        PyArray a;
        for (const QByteArray &v : s.readAll().split(' '))
            if (!v.trimmed().isEmpty())
                a.shape.push_back(v.trimmed().toLong());
        const QByteArray bytes = d.readAll();
        a.data.resize(size_t(bytes.size()) / sizeof(double));
        std::memcpy(a.data.data(), bytes.constData(), a.data.size() * sizeof(double));
        result[name.toStdString()] = std::move(a);
    }
    return result;
}

} // namespace oitest
