#pragma once
// Driving the section-preview tool dialogs as a user would: committing a
// typed value, choosing a preset entry, waiting for the run in hand.
#include "common/TestSupport.h"
#include "ui/controls/NumEdit.h"

#include <QComboBox>
#include <QTest>

namespace oitest {

// Types text into the edit and commits it with Enter.
inline void commit(TNumEdit *edit, const QString &text)
{
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Selects entry index of the dialog's preset combo as the user's choice.
template <class Dialog> void choosePreset(Dialog &dlg, int index)
{
    dlg.cmbPresets->setCurrentIndex(index);
    Q_EMIT dlg.cmbPresets->activated(index);
}

// Waits until the dialog runs nothing.
template <class Dialog> bool idle(Dialog &dlg, int timeoutMs = 30000)
{
    return waitUntil([&] { return !dlg.Running(); }, timeoutMs);
}

} // namespace oitest
