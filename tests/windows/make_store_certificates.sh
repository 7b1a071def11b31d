#!/usr/bin/env bash
# Makes, with the Linux openssl tool, the certificates that the Windows build imports into a
# Wine prefix's certificate store, and the binding code Linux makes with each key, into FOLDER:
#   make_store_certificates.sh FOLDER
# FOLDER/<case>/ holds "certificate.pfx" (or "certificate.der" for a certificate alone),
# "password", "thumbprint" (SHA-1 of the certificate, lowercase hexadecimal), "not-after"
# (the last day of its validity, dd/mm/yyyy, UTC), "key.pem" and
# "code" (the Base64 code for 16716114000172 + 11222333000181, no line end), and for the list
# "list-code" (the code for 16716114000172 + 99888777000100). Every code is checked with the
# certificate's public key before it is kept. The certificates are issued by a throw-away
# authority, as e-CNPJ certificates are: the CNPJ in the subjectAltName otherName
# 2.16.76.1.3.3 and after the ':' of the subject's CN.
set -euo pipefail

folder="$1"
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

software_house=16716114000172
taxpayer=11222333000181
second_taxpayer=99888777000100

mkdir -p "$work/ca"
touch "$work/ca/index.txt"
echo 01 >"$work/ca/serial"
cat >"$work/ca.cnf" <<CONFIG
[ca]
default_ca = test_ca
[test_ca]
dir = $work/ca
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir
default_md = sha256
default_days = 365
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[company]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment
subjectAltName = otherName:2.16.76.1.3.3;UTF8:\${ENV::GV_CNPJ}
CONFIG

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out ca.pem -days 3650 \
    -subj "/CN=Autoridade Certificadora de Teste" 2>/dev/null

# CASE CNPJ EXPORT [ca OPTIONS...]: a company's key and certificate, issued by the authority
# (with the extensions of EXTENSIONS, "company" unless set), exported as EXPORT says:
# "modern", "legacy" (RC2-40, as old Windows tools export) or "certificate-only".
company_case() {
    local name="$1" cnpj="$2" export_kind="$3"
    shift 3
    mkdir -p "$name"
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$name/key.pem" 2>/dev/null
    openssl req -new -key "$name/key.pem" -subj "/CN=EMPRESA ${name^^} LTDA:$cnpj" -out "$work/$name.csr"
    GV_CNPJ="$cnpj" openssl ca -batch -config "$work/ca.cnf" -cert ca.pem -keyfile "$work/ca.key" \
        -extensions "${EXTENSIONS:-company}" -in "$work/$name.csr" -out "$name/cert.pem" "$@" 2>/dev/null
    openssl x509 -in "$name/cert.pem" -outform DER -out "$name/certificate.der"
    openssl x509 -in "$name/cert.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g' | tr 'A-F' 'a-f' \
        | tr -d '\n' >"$name/thumbprint"
    date -u -d "$(openssl x509 -in "$name/cert.pem" -noout -enddate | cut -d= -f2)" +%d/%m/%Y | tr -d '\n' \
        >"$name/not-after"
    printf '%s' senha >"$name/password"
    case "$export_kind" in
    modern) openssl pkcs12 -export -inkey "$name/key.pem" -in "$name/cert.pem" -certfile ca.pem \
                -out "$name/certificate.pfx" -passout pass:senha ;;
    legacy) openssl pkcs12 -export -legacy -inkey "$name/key.pem" -in "$name/cert.pem" -certfile ca.pem \
                -out "$name/certificate.pfx" -passout pass:senha ;;
    certificate-only) ;;
    esac
    [ "$export_kind" = certificate-only ] || rm "$name/certificate.der"
    openssl x509 -in "$name/cert.pem" -pubkey -noout >"$work/$name.pub"
    local pair file
    for pair in "code:$taxpayer" "list-code:$second_taxpayer"; do
        file="${pair%%:*}"
        printf '%s' "$software_house${pair#*:}" >"$work/message"
        openssl dgst -sha256 -sign "$name/key.pem" -out "$work/signature" "$work/message"
        openssl dgst -sha256 -verify "$work/$name.pub" -signature "$work/signature" "$work/message" >/dev/null
        openssl base64 -A -in "$work/signature" >"$name/$file"
    done
}

company_case modern "$software_house" modern
company_case legacy "$software_house" legacy
company_case without-key "$software_house" certificate-only
company_case expired "$software_house" modern -startdate 20200101000000Z -enddate 20210101000000Z
company_case other-company "$second_taxpayer" modern
company_case taxpayer-own "$taxpayer" modern
EXTENSIONS=authority company_case authority "$software_house" modern
printf '%s\n' "$software_house" "$taxpayer" "$second_taxpayer" >cnpjs
