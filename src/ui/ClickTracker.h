#pragma once

class QMouseEvent;
class QWidget;

// Tells a click (the left button pressed, then released over the same control) from other
// presses, for controls that act on a click. The control feeds it its press and release events.
class ClickTracker {
public:
    // Notes whether this press could start a click: only the left button can.
    void press(const QMouseEvent& event);

    // True when this release completes a click on control: the left button, released inside
    // control's rectangle, after a left press on it. Either way the press is forgotten.
    bool release(const QWidget& control, const QMouseEvent& event);

private:
    bool m_pressed = false;
};
