#include "app/InputWatch.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

namespace qm {

namespace {
constexpr int kPointerStillMs = 3000;
}  // namespace

CInputWatch::CInputWatch(int idleSeconds, bool hidePointer)
{
    if (idleSeconds > 0) {
        m_idle.setSingleShot(true);
        m_idle.setInterval(idleSeconds * 1000);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            if (onIdle)
                onIdle();
        });
        m_idle.start();
    }
    if (hidePointer) {
        m_pointer.setSingleShot(true);
        m_pointer.setInterval(kPointerStillMs);
        connect(&m_pointer, &QTimer::timeout, this, [this] {
            // Not over a busy cursor: that one says something.
            if (!QApplication::overrideCursor()) {
                QApplication::setOverrideCursor(Qt::BlankCursor);
                m_hidden = true;
            }
        });
        m_pointer.start();
    }
    qApp->installEventFilter(this);
}

CInputWatch::~CInputWatch() { ShowPointer(); }

void CInputWatch::ShowPointer()
{
    if (!m_hidden)
        return;
    m_hidden = false;
    if (const QCursor* c = QApplication::overrideCursor(); c && c->shape() == Qt::BlankCursor)
        QApplication::restoreOverrideCursor();
}

bool CInputWatch::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        if (m_pointer.interval() > 0) {
            ShowPointer();
            m_pointer.start();
        }
        [[fallthrough]];
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        // Every widget a press passes through sees it: restarting the
        // timer again is harmless.
        if (m_idle.interval() > 0)
            m_idle.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

CInputHold::CInputHold() { qApp->installEventFilter(this); }

CInputHold::~CInputHold() { qApp->removeEventFilter(this); }

void CInputHold::Release()
{
    qApp->removeEventFilter(this);
    for (auto& [receiver, event] : m_kept)
        if (receiver)
            QCoreApplication::postEvent(receiver, event.release());
    m_kept.clear();
}

bool CInputHold::eventFilter(QObject* watched, QEvent* event)
{
    // The window system's input only, as it reaches a widget: posted events
    // (a script's) are the script's to hold back.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
        if (event->spontaneous() && watched->isWidgetType()) {
            m_kept.emplace_back(watched, event->clone());
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qm
