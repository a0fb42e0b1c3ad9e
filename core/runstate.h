// What the program may still do. Once it has decided to end, nothing more
// happens: no page opens, nothing starts, nothing is stored or shown. While
// a movie's wait holds the page, user input and the page's own timers wait
// for it, as they waited for the sleeping thread of the original.
#pragma once

namespace qm {

class RunState {
public:
    // Also true while an idle reset closes what is open: a dialog closed by
    // it has no answer, and nothing it would have done happens.
    bool Ending() const { return m_ending || m_resetting; }
    bool Resetting() const { return m_resetting && !m_ending; }
    void SetResetting(bool on) { m_resetting = on; }
    // True the first time only: that caller ends the program.
    bool BeginEnding()
    {
        if (m_ending)
            return false;
        m_ending = true;
        return true;
    }

    // A blocking wait is under way (they can nest).
    bool Waiting() const { return m_waits > 0; }
    void BeginWait() { ++m_waits; }
    void EndWait()
    {
        if (m_waits > 0)
            --m_waits;
    }

    // Neither ending nor waiting: a deferred action may run now.
    bool Free() const { return !m_ending && m_waits == 0; }

private:
    bool m_ending = false;
    bool m_resetting = false;
    int m_waits = 0;
};

}  // namespace qm
