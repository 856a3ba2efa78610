#pragma once
// Widget tests of dialogs that run modally or show message boxes: act on the
// next modal window of a kind when it opens, and clear a settings group.
#include "platform/settings.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <functional>

namespace modaltest {

// Calls act with the next modal window of type T once the event loop shows it.
template <class T>
void OnModal(std::function<void(T *)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (T *window = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(window);
        }
    });
    timer->start();
}

// Closes the next message box and keeps its text in *text.
inline void AnswerMessage(QString *text)
{
    OnModal<QMessageBox>([text](QMessageBox *box) {
        *text = box->text();
        box->accept();
    });
}

// Removes a subkey ("Counter") from the settings store.
inline void ClearSettings(const QString &group)
{
    QSettings settings(RegistryKey::FileName(), QSettings::IniFormat);
    settings.remove(group);
    settings.sync();
}

}  // namespace modaltest
