#pragma once

// A label whose lines stand a fixed distance apart (the version text).

#include <QLabel>

namespace qtforms {

// A plain-text label whose lines stand a fixed distance apart, whatever the
// installed face's own line spacing: layouts made for one Gothic face keep their
// lines where the other controls expect them.
class LineLabel : public QLabel {
    Q_OBJECT
public:
    explicit LineLabel(QWidget* parent = nullptr);

    /// Distance between the tops of two lines, in pixels; 0 uses the face's own.
    void setLinePitch(int pixels);
    int linePitch() const { return m_pitch; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_pitch = 0;
};

} // namespace qtforms
