// What the program may still do. Once it has decided to end, nothing more
// happens: no page opens, nothing starts, nothing is stored or shown.
#pragma once

namespace qm {

class RunState {
public:
    // Also true while an idle reset closes what is open: a dialog closed by
    // it has no answer, and nothing it would have done happens.
    bool Ending() const { return m_ending || m_resetting; }
    bool Resetting() const { return m_resetting && !m_ending; }
    void SetResetting(bool on) { m_resetting = on; }
    // Decided for good (an idle reset passes).
    bool Ended() const { return m_ending; }
    // True the first time only: that caller ends the program.
    bool BeginEnding()
    {
        if (m_ending)
            return false;
        m_ending = true;
        return true;
    }

private:
    bool m_ending = false;
    bool m_resetting = false;
};

}  // namespace qm
