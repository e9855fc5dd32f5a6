// The rich-text tool in a client started headless: Qelprime, Qelkeeper and
// the display tool loaded by the real loader from a temporary application
// folder with the stored forms, the rich-text tool started as the loader
// starts it, and recording stand-ins of the services the tool asks that
// are not answered here (mail, embedded data, spelling, and the file
// service's save and open steps, which write and read real files).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../data/core/loader/temp_app.h"
#include "qel/bus.h"
#include "qel/display.h"
#include "rich_tool.h"
#include "windows.h"

namespace richtest {

struct Call {
  int16_t service;
  uint16_t msg;
  std::vector<QelWord> args;
  std::string text;  // a text or data argument as received (copied)
};

// The file service's steps of saving and of opening by path.
struct FileHandleFake {
  std::string name;      // field 8
  std::string path;      // field 44 after the dialog
  std::string title;     // field 6
  uint32_t status = 0;   // field 10
  int hostFile = -1;     // the open file
  std::vector<uint32_t> pieces;  // lengths written
};

class ToolWorld : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the text viewer form through the display tool and answers its
  // rich-text object (RID 1); made = the view's window is made as the
  // form's rendering makes it (OBJ_MSG_CREATE with style and limit); readOnly
  // makes the view display-only first, as the form's atoms do.
  FormObject* OpenViewer(bool made = true, uint32_t style = 0x50200004, uint16_t limit = 0, bool readOnly = false);
  // Closes the text viewer form opened first (its windows and objects go).
  void CloseViewer();
  // The object event sent as the form library sends it; the record after.
  DisplayObjectEvent Event(FormObject* object, uint16_t event, DisplayObjectEvent in = {});
  // Text appended through the display service (as the host's data arrives).
  void AppendThroughDisplay(FormObject* object, const std::string& piece);
  // The engine's text and one letter per character of style (b, i, u, s, -).
  std::string Text(FormObject* object);
  std::string Styles(FormObject* object);
  RichView* View(FormObject* object) { return RichViewOfObject(QelWordOf(object)); }
  QelWord Rich(uint16_t msg, std::vector<QelWord> args);

  std::vector<Call> Calls(int16_t service) const;

  TempApp app_;
  HWND frame_ = nullptr;
  HWND parent_ = nullptr;
  std::string saveChoice_;  // the path the save dialog answers ("" cancels)
};

// The stand-ins' state (one world at a time).
struct Fakes {
  std::vector<Call> calls;
  std::map<QelWord, FileHandleFake> handles;
  QelWord nextHandle = 0x7000;
  std::string* saveChoice = nullptr;
  uint32_t spellState = 0;  // what the spelling service answers in the request
  // The real Qelkeeper answers the file service's steps and the spelling
  // service; the stand-ins only record what they see.
  bool keeperAnswers = false;
};
Fakes& F();

}  // namespace richtest
