// Scroll bars drawn as the classic desktop drew them: bevelled arrow
// buttons and thumb over a dithered track. The geometry stays the running
// style's; only the drawing is ours, made of plain rectangle fills and one
// small picture, which the painter does at once on this thread (the
// gradients of today's styles are handed to worker threads and waited for,
// at every page).
#pragma once

class QScrollBar;

namespace qm {

// Gives `bar` the classic look, `scale` times its size (width, arrows,
// bevels and the track's dots, as a page drawn larger shows them); the
// style is shared and lives as long as the application.
void UseClassicLook(QScrollBar* bar, double scale = 1);

}  // namespace qm
