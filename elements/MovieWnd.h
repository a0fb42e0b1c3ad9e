// The common part of a page's movie: its window, the wait before it, the
// once-a-second tick of a movie that does not loop. The kinds make the
// player and say when the movie has ended; what the end leads to is the
// page session's.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "core/movie.h"
#include "elements/PageElement.h"

namespace qm {

class MoviePlayer;
class VideoSurface;

// The element's window: paints nothing itself, keeps the mouse to itself,
// and reports its ticks.
class MovieWindow : public QWidget {
    Q_OBJECT
public:
    explicit MovieWindow(QWidget* parent);
    void StartTicking();

signals:
    void tick();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timer = 0;
};

class CMovieWnd : public CPageElement {
public:
    CMovieWnd(const MovieSettings& settings, const std::filesystem::path& pageFolder, const ElementContext& context);
    ~CMovieWnd() override;

    // The window; its WaitBefore wait is a hold of the page session (inside
    // the placement pass, as the page's later elements wait for it); then
    // Start: the tick of a movie that does not loop, then the player.
    int WaitBeforeMs() override;
    void Start() override;

    MovieState State() const { return m_state; }
    const MovieSettings& Movie() const { return std::get<MovieSettings>(m_settings); }

    // The once-a-second tick, taken by the page session in its turn: true
    // when the end handling is due now.
    bool Tick() { return OnTick(); }
    // The end handling hides the window (no target, CloseAfter).
    void Hide();

protected:
    QWidget* MakeWindow(QWidget* parent) override;
    // The kind's player, started after the wait.
    virtual void StartPlayer() = 0;
    // Each second, for a movie that does not loop: whether the end
    // handling is due.
    virtual bool OnTick() = 0;
    // The player reached the end of the file.
    virtual void OnEndOfMedia() {}
    // The movie has just failed (once).
    virtual void OnFailed() {}

    // Plays the movie file into `surface`, a moment after the window shows;
    // `loop`: the player goes round by itself. Call once; the player
    // reports through the hooks above.
    void StartMedia(VideoSurface* surface, bool loop);
    // The one place the state changes: the transition, its trace, and on a
    // failure what failing means for every kind.
    void Step(MovieEvent event, std::string_view detail = {});
    // The file cannot be played: shows nothing from now on.
    void Fail(ProblemReason reason, std::string_view detail);

    // The end handling of a movie that could not start, once, in its turn
    // (after the placement pass that made it).
    void PostMovieEnd();

    std::optional<std::filesystem::path> m_file;  // the movie, resolved; none when not found
    std::unique_ptr<MoviePlayer> m_player;
    QPointer<VideoSurface> m_video;  // a child of the element's window

private:
    MovieState m_state = MovieState::Constructed;
};

}  // namespace qm
