"""Protocol 26, the external interface of the client: the host drives the
client's installer with its atoms, and the client answers under the token
"gy" with atoms of the same protocol.

The client's answers, as the host reads them:

  25  u32   a value an outside application sent
  62  u32   an install session ended (its id)
  91  u32   an application is alive (0)
  65  u32   0x35F, the start of the answer about an application
  18  8 bytes: the application id, then its installed version (u32 each,
      high byte first)
"""

from . import atoms

PROTOCOL = 26
TOKEN = "gy"

# The atoms the host sends (names for scripts and tests).
ATOMS = {
    "SESSION_ITEM": 31, "COMPONENT_BEGIN": 32, "COMPONENT_FILE": 33, "COMPONENT_FILE_SIZE": 34,
    "COMPONENT_REQUEST_VALUE": 35, "COMPONENT_TEXT": 36, "COMPONENT_VALUE_37": 37, "COMPONENT_SYS_FILE": 38,
    "COMPONENT_SYS_VERSION": 39, "COMPONENT_END": 40, "CLOSE_APP_LIST": 41, "BEGIN_INSTALL": 43,
    "INSTALL_DATA": 44, "INSTALL_VALUE_46": 46, "INSTALL_TEXT_47": 47, "INSTALL_TEXT_48": 48,
    "END_INSTALL": 49, "GET_INFO": 50, "LAUNCH_APP": 51, "COMPONENT_TOTAL_SIZE": 52, "INSTALL_TEXT_53": 53,
    "COMPONENT_SETUP_APP": 54, "COMPONENT_FLAGS": 55, "INSTALL_VALUE_56": 56, "COMPONENT_ID": 57,
    "SESSION_TEXT_59": 59, "UNINSTALL": 60, "INSTALL_TEXT_61": 61, "SELECT_SESSION": 63,
    "SET_SESSION_FLAGS": 64, "PERFORM_VERSIONING": 66, "SESSION_TEXT_67": 67, "SET_COUNT": 90,
}
ANSWERS = {25: "value", 62: "session-end", 91: "alive", 65: "info", 18: "info-data"}


def _u32(data):
    return int.from_bytes(data[:4], "big") if len(data) >= 4 else None


def read_answer(payload):
    """The events of one "gy" packet's atoms: dicts with "atom", "name" and
    "value" (a number, or for atom 18 "app" and "version"). Atoms of other
    protocols are left out; a payload that does not decode gives []."""
    try:
        decoded = atoms.decode(payload)
    except atoms.EncodingError:
        return []
    events = []
    for protocol, atom, data in decoded:
        if protocol != PROTOCOL:
            continue
        entry = {"atom": atom, "name": ANSWERS.get(atom, "atom-%d" % atom)}
        if atom == 18 and len(data) >= 8:
            entry["app"] = int.from_bytes(data[:4], "big")
            entry["version"] = int.from_bytes(data[4:8], "big")
        else:
            entry["value"] = _u32(data)
        events.append(entry)
    return events
