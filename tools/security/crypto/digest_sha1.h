// Choice of the SHA-1 compression function: the CPU's SHA instructions when
// the processor has them, otherwise portable code. Tests force the portable
// function to check both against the same vectors.
#pragma once

enum class CkSha1Engine { Portable, ShaInstructions };

// The function the digest uses now.
CkSha1Engine CkSha1ActiveEngine();
// True when the CPU offers the SHA instructions (whether or not forced off).
bool CkSha1CpuHasShaInstructions();
// force = true makes the digest use the portable function; false returns to
// the CPU's choice. Not for use while another thread is digesting.
void CkSha1ForcePortable(bool force);
