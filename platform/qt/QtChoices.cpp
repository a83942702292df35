#include "platform/qt/QtChoices.h"

#include "platform/Translate.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QTranslator>

#include <algorithm>

namespace qtforms {

namespace {
// The last combination of `sequence`, or none.
QKeySequence lastOf(const QKeySequence& sequence)
{
    return sequence.isEmpty() ? QKeySequence() : QKeySequence(sequence[sequence.count() - 1]);
}
} // namespace

QtCheckBox::QtCheckBox(QCheckBox* w, const forms::Font& font)
    : QtControl(w)
{
    m_font = font;
    // Only the user's clicks (and Space): setChecked sends none.
    QObject::connect(w, &QCheckBox::clicked, w, [this] {
        if (Click) {
            Click();
        }
    });
}

QtComboBox::QtComboBox(QComboBox* w, const forms::Font& font)
    : QtControl(w)
{
    m_font = font;
    w->setEditable(false);
    // activated comes of the user's choice alone, also of the item already
    // chosen: only a different one is a change.
    QObject::connect(w, &QComboBox::activated, w, [this](int index) {
        if (index != m_chosen) {
            m_chosen = index;
            if (Change) {
                Change();
            }
        }
    });
    QObject::connect(w, &QComboBox::currentIndexChanged, w, [this](int index) { m_chosen = index; });
}

QtNumberBox::QtNumberBox(QSpinBox* w, const forms::Font& font)
    : QtControl(w)
{
    m_font = font;
    w->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    w->setKeyboardTracking(true);
    QObject::connect(w, &QSpinBox::valueChanged, w, [this] {
        if (Change) {
            Change();
        }
    });
}

void QtNumberBox::SetRange(int least, int most)
{
    const QSignalBlocker quiet(m_w); // the program's, not the user's
    m_w->setRange(least, most);
}

void QtNumberBox::SetValue(int value)
{
    const QSignalBlocker quiet(m_w);
    m_w->setValue(std::clamp(value, m_w->minimum(), m_w->maximum()));
}

namespace {
// The edit's hint, which it sets again whenever it starts afresh, in the
// program's language rather than Qt's English.
class KeyHint : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "QKeySequenceEdit") == 0 && qstrcmp(source, "Press shortcut") == 0) {
            return QString::fromStdU16String(::tr(u"キーを押してください"));
        }
        return {};
    }
};
} // namespace

OneKeyEdit* OneKeyEdit::make(QWidget* parent)
{
    static KeyHint* hint = nullptr;
    if (hint == nullptr && QCoreApplication::instance() != nullptr) {
        hint = new KeyHint(QCoreApplication::instance());
        QCoreApplication::installTranslator(hint);
    }
    return new OneKeyEdit(parent);
}

OneKeyEdit::OneKeyEdit(QWidget* parent)
    : QKeySequenceEdit(parent)
{
}

bool OneKeyEdit::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(e);
        const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool plain = mods == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            if (e->type() == QEvent::KeyPress) {
                focusNextPrevChild(key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier) == 0);
            }
            return true;
        }
        if (plain && (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // The window's: Escape its cancel button, Enter its default one.
            e->ignore();
            return false;
        }
    }
    return QKeySequenceEdit::event(e);
}

void OneKeyEdit::keyPressEvent(QKeyEvent* e)
{
    QKeySequenceEdit::keyPressEvent(e);
    if (pressed) {
        pressed();
    }
}

QtKeyBox::QtKeyBox(OneKeyEdit* w, const forms::Font& font)
    : QtControl(w)
{
    m_font = font;
    // The edit gathers up to four combinations and tells of them only once
    // the user stops: each press is looked at instead. A change is the last
    // combination differing from the keys known before (the program's own
    // SetKeys included), told at once; the edit is cut down to that
    // combination once the press has been handled.
    const auto look = [this] {
        const QKeySequence all = m_w->keySequence();
        const QKeySequence last = lastOf(all);
        if (all.count() > 1) {
            QTimer::singleShot(0, m_w, [this, last] {
                const QSignalBlocker quiet(m_w);
                m_w->setKeySequence(last);
            });
        }
        if (last != m_known) {
            m_known = last;
            if (Change) {
                Change();
            }
        }
    };
    w->pressed = look;
    QObject::connect(w, &QKeySequenceEdit::editingFinished, w, look);
}

void QtKeyBox::SetKeys(const std::string& keys)
{
    m_known = QKeySequence::fromString(QString::fromStdString(keys), QKeySequence::PortableText);
    const QSignalBlocker quiet(m_w);
    m_w->setKeySequence(m_known);
}

std::string QtKeyBox::Keys() const
{
    return lastOf(m_w->keySequence()).toString(QKeySequence::PortableText).toStdString();
}

} // namespace qtforms
