// The start window: shown when no disc is named and none is found, or when
// several are mounted. It lists the discs mounted now and those played
// before, opens a disc folder or image through a file prompt, and takes a
// folder, page or image dropped on it.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/trace.h"

class QFileDialog;
class QLabel;
class QListWidget;
class QPushButton;

namespace qm {

struct StartEntry {
    std::filesystem::path path;  // the disc folder, or its image file
    QString name;                // the disc's name
    QImage thumbnail;            // its first page, small; null when none could be drawn
    QDateTime lastPlayed;        // invalid: never played here
    bool present = true;         // still there to be played
    bool mounted = false;        // found among the mounted media
    bool resumable = false;      // a place to resume at is kept
};

struct StartChoice {
    std::filesystem::path path;  // as the person chose it: a folder, page or image
    bool resume = false;
};

// Whether a path chosen or dropped can be played: empty when it can, else
// the words that say why not.
using DiscCheck = std::function<std::string(const std::filesystem::path&)>;

// Control ids, for scripts: the list of discs 1000 (an entry named by its
// path), Play 1, Cancel 2, "Open disc folder…" 1001, "Open disc image…"
// 1002, "Resume" 1003.
class StartWindow : public QDialog {
public:
    StartWindow(const std::vector<StartEntry>& entries, DiscCheck check, Trace& trace, QWidget* parent = nullptr);

    std::optional<StartChoice> Choice() const { return m_choice; }

    static constexpr const char* kTitle = "Quillmark";

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void UpdateButtons();
    void PlayCurrent(bool resume);
    void OpenFolder();
    void OpenImage();
    // Opens `prompt`, traced as `title`; the path chosen is taken.
    void Prompt(QFileDialog* prompt, const char* title);
    // Plays `path` when it can be played; else says why and stays.
    bool Take(const std::filesystem::path& path, bool resume);

    std::vector<StartEntry> m_entries;
    DiscCheck m_check;
    Trace& m_trace;
    QListWidget* m_list = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_resume = nullptr;
    std::optional<StartChoice> m_choice;
};

// Shows the window, traced as a dialog; the choice, or nullopt when it was
// cancelled or closed.
std::optional<StartChoice> RunStartWindow(const std::vector<StartEntry>& entries, DiscCheck check, Trace& trace);

}  // namespace qm
