#pragma once
// Bringing up the application's own windows (About, file transcription):
// sized to their content, centred on the primary screen, shown in front
// and activated.
//
// Thread safety: GUI thread only.

class QWidget;

namespace wordlark {

void presentCentred(QWidget* window);

}  // namespace wordlark
