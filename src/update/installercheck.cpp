#include "installercheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// pem.h first: cms.h declares its PEM readers only when it is known.
#include <openssl/pem.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace InstallerCheck {

namespace {

template <auto Free> struct Deleter
{
    template <typename T> void operator()(T *p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo_free>>;

QString lastOpenSslError(const char *what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QString::fromLatin1(what);
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(text));
}

bool allowedToSignCode(X509 *cert)
{
    // Without the extension any use is allowed; with it, code signing must
    // be among the uses.
    const uint32_t flags = X509_get_extension_flags(cert);
    if (!(flags & EXFLAG_XKUSAGE))
        return true;
    return (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN) != 0;
}

} // namespace

QString verifySignature(const QString &filePath, const QByteArray &signature,
                        const QString &rootsFile)
{
    ERR_clear_error();
    if (signature.isEmpty())
        return QStringLiteral("no signature");

    BioPtr sigBio(BIO_new_mem_buf(signature.constData(), int(signature.size())));
    if (!sigBio)
        return lastOpenSslError("out of memory");
    CmsPtr cms(d2i_CMS_bio(sigBio.get(), nullptr));
    if (!cms) {
        ERR_clear_error();
        BioPtr pemBio(BIO_new_mem_buf(signature.constData(), int(signature.size())));
        cms.reset(PEM_read_bio_CMS(pemBio.get(), nullptr, nullptr, nullptr));
    }
    if (!cms)
        return lastOpenSslError("unreadable signature");
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || !CMS_is_detached(cms.get()))
        return QStringLiteral("not a detached signature");

    StorePtr store(X509_STORE_new());
    if (!store)
        return lastOpenSslError("out of memory");
    const QByteArray roots = QFile::encodeName(rootsFile);
    if (rootsFile.isEmpty() ? X509_STORE_set_default_paths(store.get()) != 1
                            : X509_STORE_load_file(store.get(), roots.constData()) != 1)
        return lastOpenSslError("trusted roots not loaded");
    // The signer's key use is checked below for code signing; the chain
    // itself is checked like any other.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);

    const QByteArray path = QFile::encodeName(filePath);
    BioPtr content(BIO_new_file(path.constData(), "rb"));
    if (!content)
        return lastOpenSslError("installer not readable");
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1)
        return lastOpenSslError("signature not valid");

    STACK_OF(X509) *signers = CMS_get0_signers(cms.get());
    const int count = signers ? sk_X509_num(signers) : 0;
    bool ok = count > 0;
    for (int i = 0; i < count && ok; ++i)
        ok = allowedToSignCode(sk_X509_value(signers, i));
    sk_X509_free(signers);
    if (!ok)
        return QStringLiteral("signer may not sign code");
    return {};
}

bool preparePrivateFolder(const QString &path)
{
    constexpr auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QFileInfo info(path);
    if (info.isSymLink())
        return false; // whoever made the link chooses where it leads
    if (!info.exists()) {
        const QString parent = info.absolutePath();
        if (!QDir().mkpath(parent) || !QDir(parent).mkdir(info.fileName(), ownerOnly))
            return false;
        info.refresh();
    }
    if (!info.isDir() || info.isSymLink())
        return false;
#ifdef Q_OS_UNIX
    if (info.ownerId() != ::geteuid())
        return false;
#endif
    return QFile::setPermissions(path, ownerOnly);
}

QString copyToPrivateFolder(const QString &filePath, const QString &parentDir, QString *folder)
{
    folder->clear();
    QTemporaryDir dir(parentDir + QStringLiteral("/PortrikaUpdate-XXXXXX"));
    if (!dir.isValid())
        return {};
    dir.setAutoRemove(false);
    *folder = dir.path();
    // QTemporaryDir makes it 0700 already; say so in case the platform did not.
    if (!QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {};
    const QString copy = dir.path() + u'/' + QFileInfo(filePath).fileName();
    if (!QFile::copy(filePath, copy))
        return {};
    if (!QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {};
    return copy;
}

} // namespace InstallerCheck
