// Registration of the EDIT, LISTBOX, COMBOBOX, ComboLBox, SCROLLBAR and
// SysListView32 classes (global classes of no module).
#pragma once

namespace plat {
// Registers the classes once; later calls do nothing.
void ControlsRegisterClasses();
}  // namespace plat
