// The common part of a page's movie: its window, the wait before it, the
// once-a-second tick of a movie that does not loop, and what its end leads
// to. The kinds make the player.
#pragma once

#include <QMediaPlayer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "core/movie.h"
#include "page/PageElement.h"

class QAudioOutput;

namespace qm {

class VideoSurface;

// The element's window: paints nothing itself, keeps the mouse to itself,
// and forwards its ticks while the element exists.
class MovieWindow : public QWidget {
public:
    explicit MovieWindow(QWidget* parent);
    std::function<void()> onTick;
    void StartTicking();
    void StopTicking();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timer = 0;
};

class CMovieWnd : public CPageElement {
public:
    CMovieWnd(const MovieSettings& settings, const std::filesystem::path& pageFolder, const ElementContext& context);
    ~CMovieWnd() override;

    // The window, then the WaitBefore wait (inside the view's placement
    // pass, as the page's later elements wait for it), the tick of a movie
    // that does not loop, then the player.
    bool CreateInView(QWidget* parent, unsigned id, QPoint origin) override;

    MovieState State() const { return m_state; }

protected:
    QWidget* MakeWindow(QWidget* parent) override;
    // The kind's player, started after the wait.
    virtual void StartPlayer() = 0;
    // Each second, for a movie that does not loop.
    virtual void OnTick() = 0;

    // Plays the movie file into `surface`, a moment after the window shows.
    // Call once; the player reports through the hooks below.
    void StartMedia(VideoSurface* surface, int loops);
    virtual void OnMediaStatus(QMediaPlayer::MediaStatus) {}
    // The file cannot be played: shows nothing from now on.
    virtual void Fail();

    // The end handling: wait, then exit, open the target, or hide. Never
    // runs inside itself, and touches nothing of the element after the page
    // opening it calls has returned.
    void OnMovieEnd();
    // OnMovieEnd once, after the placement pass is over.
    void PostMovieEndOnce();
    void SetState(MovieState state, const char* traceName);

    const MovieSettings& Movie() const { return std::get<MovieSettings>(m_settings); }

    std::optional<std::filesystem::path> m_file;  // the movie, resolved; none when not found
    ElementContext m_context;
    MovieState m_state = MovieState::Constructed;
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_audio;
    VideoSurface* m_video = nullptr;  // child of the element's window

private:
    struct Shared {
        bool inEnd = false;
        bool alive = true;
        bool postedEnd = false;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace qm
