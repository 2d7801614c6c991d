#pragma once
// Figures as a new user meets them: this benchmark program run again in a
// process of its own with an empty settings folder of its own, so nothing
// planned, cached or warmed by an earlier run helps.
#include "BenchSupport.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace oibench {

// The numbers of the last output line of this program run with args in a
// fresh process and settings folder; empty when the run failed.
inline std::vector<double> freshProcessNumbers(const QStringList &args)
{
    QTemporaryDir config;
    if (!config.isValid())
        return {};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return lastLineNumbers(p.readAllStandardOutput());
}

} // namespace oibench
