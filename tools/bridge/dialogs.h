// Control ids of the tool's dialogs (resources.cpp builds the templates,
// dialogs.cpp runs them).
#pragma once

enum : int {
  IDD_INSTALL = 101,         // "QEL Installer 1.0"
  IDD_CHANGE_LOCATION = 109, // "Change Install Location"
  IDD_CREATE_DIR = 1006,     // "Create a new Directory"
  IDB_INSTALL = 1006,        // the picture of dialog 101
  IDB_DRIVE = 1007,
  IDB_FOLDER = 1008,
  // Dialog 101.
  IDC_INSTALL_CHANGE = 1000,
  IDC_INSTALL_TEXT = 1002,
  IDC_INSTALL_OK = 1004,
  IDC_INSTALL_FOLDER = 1005,
  // Dialog 109.
  IDC_LOCATION_FOLDERS = 1001,
  IDC_LOCATION_DRIVES = 1002,
  IDC_LOCATION_CREATE = 110,
  IDC_LOCATION_PATH = 111,
  // Dialog 1006.
  IDC_CREATE_NAME = 1005,
};
