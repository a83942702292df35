#pragma once

// The controls of the Qt forms runtime that take a choice: the check box, the
// drop-down list, the number box and the key box.

#include "platform/qt/QtControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QSpinBox>

#include <functional>
#include <string>

namespace qtforms {

class QtCheckBox : public QtControl<forms::CheckBox, QCheckBox> {
public:
    QtCheckBox(QCheckBox* w, const forms::Font& font);
    void SetCaption(const std::u16string& caption) override { m_w->setText(qs(caption)); }
    std::u16string Caption() const override { return m_w->text().toStdU16String(); }
    void SetValue(bool checked) override { m_w->setChecked(checked); }
    bool Value() const override { return m_w->isChecked(); }
};

class QtComboBox : public QtControl<forms::ComboBox, QComboBox> {
public:
    QtComboBox(QComboBox* w, const forms::Font& font);
    void AddItem(const std::u16string& text) override { m_w->addItem(qs(text)); }
    void SetListIndex(int index) override { m_w->setCurrentIndex(index); }
    int ListIndex() const override { return m_w->currentIndex(); }

private:
    int m_chosen = -1; // the index the user saw last
};

class QtNumberBox : public QtControl<forms::NumberBox, QSpinBox> {
public:
    QtNumberBox(QSpinBox* w, const forms::Font& font);
    void SetRange(int least, int most) override;
    void SetValue(int value) override;
    int Value() const override { return m_w->value(); }
};

/// A key-sequence edit that takes one combination and leaves Tab, Enter and
/// Escape to the window.
class OneKeyEdit : public QKeySequenceEdit {
public:
    /// A new edit, its hint in the program's language.
    static OneKeyEdit* make(QWidget* parent);
    /// After each key press the edit took (its signals come only once the
    /// user stops, a second later).
    std::function<void()> pressed;

protected:
    explicit OneKeyEdit(QWidget* parent);
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class QtKeyBox : public QtControl<forms::KeyBox, OneKeyEdit> {
public:
    QtKeyBox(OneKeyEdit* w, const forms::Font& font);
    void SetKeys(const std::string& keys) override;
    std::string Keys() const override;

private:
    QKeySequence m_known; // the keys as last set or told
};

} // namespace qtforms
