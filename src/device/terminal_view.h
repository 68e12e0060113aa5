#pragma once
// Draws the graphics plane live into a terminal: every text cell whose dots
// changed and that holds no text becomes one Unicode braille character, each
// braille dot standing for a 4 x 4 block of screen dots, in the ANSI colour of
// the dots drawn last in the cell. The cursor is saved and restored around
// it, so the report's own positioning is undisturbed.

#include <string>

#include "device/console.h"
#include "device/graphics_device.h"
#include "device/text_screen.h"

namespace device {

class TerminalView : public Presenter {
 public:
  // `out` takes the UTF-8 text the view draws.
  TerminalView(ConsoleSink& out, GraphicsDevice& graphics, const TextScreen& text)
      : out_(out), graphics_(graphics), text_(text) {}

  void present() override;

  // The bytes one present() writes for a terminal of the given size; empty
  // when nothing changed. Public for tests.
  std::string render(int terminalRows, int terminalColumns);

 private:
  ConsoleSink& out_;
  GraphicsDevice& graphics_;
  const TextScreen& text_;
};

// The braille pattern (bits of U+2800) for one text cell of the shown page.
unsigned brailleBits(const GraphicsDevice& graphics, int cellRow, int cellColumn);

}  // namespace device
