/* The outside application's version record, 4.0.1234.5, in the section
 * ".qelversion" of its file, where the client reads a program's version.
 * Its bytes, little-endian: nodes of {u16 length, u16 value length, u16 type
 * (0 binary, 1 text), UTF-16 key, zeros to a 4-byte boundary, value}, with
 * children at 4-byte boundaries:
 *     0  "VS_VERSION_INFO", value the 52-byte fixed record (at 40)
 *    92    "VarFileInfo"
 *   124      "Translation", value u16 language 0x0409, u16 code page 1252
 *   160  end */
#define U16(v) (unsigned char)((v) & 0xFF), (unsigned char)(((v) >> 8) & 0xFF)
#define U32(v) U16((v) & 0xFFFF), U16(((v) >> 16) & 0xFFFF)
#define W(c) (unsigned char)(c), 0

__attribute__((section(".qelversion"), used)) static const unsigned char kVersion[160] = {
    U16(160), U16(52), U16(0),
    W('V'), W('S'), W('_'), W('V'), W('E'), W('R'), W('S'), W('I'), W('O'), W('N'), W('_'),
    W('I'), W('N'), W('F'), W('O'), W(0), U16(0),
    U32(0xFEEF04BDu),             /* signature */
    U32(0x00010000u),             /* record version */
    U32(4u << 16 | 0), U32(1234u << 16 | 5), /* file version 4.0.1234.5 */
    U32(4u << 16 | 0), U32(1234u << 16 | 5), /* product version */
    U32(0x3Fu), U32(0),           /* flag mask, flags */
    U32(0x4u), U32(0x1u), U32(0), /* 32-bit Windows, an application, no subtype */
    U32(0), U32(0),               /* date */
    U16(68), U16(0), U16(1),
    W('V'), W('a'), W('r'), W('F'), W('i'), W('l'), W('e'), W('I'), W('n'), W('f'), W('o'), W(0), U16(0),
    U16(36), U16(4), U16(0),
    W('T'), W('r'), W('a'), W('n'), W('s'), W('l'), W('a'), W('t'), W('i'), W('o'), W('n'), W(0), U16(0),
    U16(0x0409), U16(1252)};
