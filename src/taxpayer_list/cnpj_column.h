#pragma once

#include <QStringList>

namespace TaxpayerList {

// The column of the header that holds the taxpayers' CNPJs, or -1 when none does. Names
// are compared without case, accents, blanks or punctuation ("C.N.P.J. do Cliente" is
// "cnpjdocliente"): the column is one whose name contains "cnpj". When several do (the
// software house's own CNPJ may stand beside it), one that also says "contribuinte" or
// "cliente" is taken before the others; the leftmost wins a tie.
int findCnpjColumn(const QStringList &header);

// The column that holds binding codes, or -1 when none does: the first whose name, compared
// as above, contains "codigo" or "vinculacao" ("Código de Vinculação").
int findCodeColumn(const QStringList &header);

} // namespace TaxpayerList
