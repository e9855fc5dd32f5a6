// Operation tables of the methods behind the tool's chooser rows.
#pragma once

#include "ck_internal.h"

extern const CkMethodOps ckMd2Ops;
extern const CkMethodOps ckMd5Ops;
extern const CkMethodOps ckSha1Ops;
extern const CkMethodOps ckRandomMd5Ops;
extern const CkMethodOps ckRc2EncryptOps;
extern const CkMethodOps ckRc2DecryptOps;
extern const CkMethodOps ckRc5EncryptOps;
extern const CkMethodOps ckRc5DecryptOps;
extern const CkMethodOps ckDesEncryptOps;
extern const CkMethodOps ckDesDecryptOps;
extern const CkMethodOps ckDes3EncryptOps;
extern const CkMethodOps ckDes3DecryptOps;
extern const CkMethodOps ckDesxEncryptOps;
extern const CkMethodOps ckDesxDecryptOps;
extern const CkMethodOps ckRsaOps;
extern const CkMethodOps ckRsaPrivateOps;  // keys with a private exponent (and primes)

// MD5 without a chooser, for the generator's embedded digest.
size_t CkMd5Size();
void CkMd5Start(void* context);
void CkMd5Feed(void* context, const unsigned char* data, unsigned int length);
void CkMd5Finish(void* context, unsigned char out[16]);
