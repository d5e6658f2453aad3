// The main client window: its procedure, the command table, menu enabling,
// the keyboard, and opening a document.
#pragma once

#include <string>

#include "platform/window.h"

// Messages of the application. The worker's operation message carries the
// command id (low 16 bits) and an argument (high 16) in p1 and the owner
// window in p2; kMsgWorkerSync returns at once and lets a caller wait until
// everything posted to the worker before it has run.
enum : uint32_t {
  kMsgOperation = pf::kMsgApp,
  kMsgWorkerSync = pf::kMsgApp + 2,
  kMsgTransferComplete = pf::kMsgApp,  // scanning notifications of the client
  kMsgMemoryBlockReady = pf::kMsgApp + 1,
};

pf::Result TlmWndProc(pf::Window window, uint32_t msg, pf::Param p1, pf::Param p2);
// Identifies File.FileName and starts loading its first page.
void OpenDocument(pf::Window owner);
// Puts `name` into File.FileName; false (with a message) when it is too long.
bool SetDocumentName(pf::Window owner, const std::string& name);
// The part of Save As after the dialog chose `fileType` and SaveName.
void StartSave(int fileType);
void PostOperation(int code, int argument, pf::Param p2);
void ShowErrorBox(pf::Window owner, int textId, int captionId);
// Applies the menu enabling rules.
void InitMenu();
