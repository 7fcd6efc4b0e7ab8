"""What the heavy workbooks hold, shared by the maker and the report."""

DATA_ROWS = 1000
PER_ROW = 10
XLS_ROWS = 65536
FORMATS = {"xls": "MS Excel 97", "xlsx": "Calc MS Excel 2007 XML"}
# The formulas of row r (API syntax: English names, ";" between arguments).
FORMULAS = [
    "=A{r}*3.5+MOD(A{r};7)",  # number
    "=ROUND(SQRT(A{r})*PI();6)",  # number
    '=REPT(B{r}&" ";3)&TEXT(A{r};"00000")',  # long text
    '=IF(ISODD(A{r});"odd: "&B{r};"even: "&UPPER(B{r}))',  # text
    "=AND(A{r}>100;ISODD(A{r}))",  # logical
    "=C{r}>D{r}*2",  # logical, a comparison
    "=VLOOKUP(MOD(A{r};%d)+1;$Data.$A$2:$D$%d;2;0)" % (DATA_ROWS, DATA_ROWS + 1),  # text, looked up
    "=INDEX($Data.$C$2:$C$%d;MATCH(MOD(A{r}*7;%d)+1;$Data.$A$2:$A$%d;0))" % (DATA_ROWS + 1, DATA_ROWS,
                                                                          DATA_ROWS + 1),  # number, looked up
    '=ISNUMBER(SEARCH("7";B{r}))',  # logical
    '=REPT(I{r}&"/";MOD(A{r};5)+2)',  # long text from a lookup
]
