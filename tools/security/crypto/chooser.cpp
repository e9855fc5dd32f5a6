// The tool's chooser: the method rows in the order the start walk tries them.
#include "ck_methods.h"

const CkMethod ckRowMd2 = {&ckKindMd2, 0, nullptr, &ckMd2Ops};
const CkMethod ckRowMd5 = {&ckKindMd5, 0, nullptr, &ckMd5Ops};
const CkMethod ckRowSha1 = {&ckKindSha1, 0, nullptr, &ckSha1Ops};
const CkMethod ckRowRandomMd5 = {&ckKindRandomMd5, 0, nullptr, &ckRandomMd5Ops};
const CkMethod ckRowRc2Encrypt = {&ckKindRc2Cbc, 1, &ckKeyBytes, &ckRc2EncryptOps};
const CkMethod ckRowRc2Decrypt = {&ckKindRc2Cbc, 0, &ckKeyBytes, &ckRc2DecryptOps};
const CkMethod ckRowRsaDecrypt = {&ckKindRsa, 0, &ckKeyRsaPublic, &ckRsaOps};
const CkMethod ckRowRsaEncrypt = {&ckKindRsa, 1, &ckKeyRsaPublic, &ckRsaOps};
const CkMethod ckRowDesEncrypt = {&ckKindDesCbc, 1, &ckKeyDes8, &ckDesEncryptOps};
const CkMethod ckRowDesDecrypt = {&ckKindDesCbc, 0, &ckKeyDes8, &ckDesDecryptOps};
const CkMethod ckRowDes3Encrypt = {&ckKindDesEde3Cbc, 1, &ckKeyDes24, &ckDes3EncryptOps};
const CkMethod ckRowDes3Decrypt = {&ckKindDesEde3Cbc, 0, &ckKeyDes24, &ckDes3DecryptOps};
const CkMethod ckRowRc5Encrypt = {&ckKindRc5Cbc, 1, &ckKeyBytes, &ckRc5EncryptOps};
const CkMethod ckRowRc5Decrypt = {&ckKindRc5Cbc, 0, &ckKeyBytes, &ckRc5DecryptOps};
const CkMethod ckRowDesxEncrypt = {&ckKindDesxCbc, 1, &ckKeyDesx, &ckDesxEncryptOps};
const CkMethod ckRowDesxDecrypt = {&ckKindDesxCbc, 0, &ckKeyDesx, &ckDesxDecryptOps};
// Private-key RSA (the PKCS #1 layer for private-key use): a key that holds
// the private components runs on them, by its primes where it has them; a
// key that holds a modulus and an exponent only keeps the plain rows'
// operations.
const CkMethod ckRowRsaPrivateDecrypt = {&ckKindRsaPrivate, 0, &ckKeyRsaPrivateFull, &ckRsaPrivateOps};
const CkMethod ckRowRsaPrivateEncrypt = {&ckKindRsaPrivate, 1, &ckKeyRsaPrivateFull, &ckRsaPrivateOps};
const CkMethod ckRowRsaExponentDecrypt = {&ckKindRsaPrivate, 0, &ckKeyRsaPublic, &ckRsaOps};
const CkMethod ckRowRsaExponentEncrypt = {&ckKindRsaPrivate, 1, &ckKeyRsaPublic, &ckRsaOps};

const CkMethod* const CkToolChooser[] = {
    &ckRowMd2,        &ckRowMd5,        &ckRowSha1,       &ckRowRandomMd5,   &ckRowRc2Encrypt,
    &ckRowRc2Decrypt, &ckRowRsaDecrypt, &ckRowRsaEncrypt, &ckRowDesEncrypt,  &ckRowDesDecrypt,
    &ckRowDes3Encrypt, &ckRowDes3Decrypt, &ckRowRc5Encrypt, &ckRowRc5Decrypt,  &ckRowDesxEncrypt,
    &ckRowDesxDecrypt, &ckRowRsaPrivateDecrypt,
    &ckRowRsaPrivateEncrypt, &ckRowRsaExponentDecrypt, &ckRowRsaExponentEncrypt, nullptr,
};
