## -*- texinfo -*-
## @deftypefn {} {} __vantrel_variable__ (@var{names}, @var{name}, @var{path}, @var{r0}, @var{r1}, @var{c0}, @var{c1})
## Print one block of the variable @var{name} (reached through @var{path}) for
## Vantrel's variable viewer.
##
## Vantrel sends @code{(@@__vantrel_variable__) ((@@builtin) ("who"), "s",
## @{"()", @{2@}, ".", "name"@}, 1, 64, 1, 16)} at the prompt.  Called like that
## the statement has no value, so @code{ans} stays as it was, and the value is
## read with @code{evalin} on the bare variable name, which assigns nothing
## either; the fields and elements of @var{path} are taken here with the
## built-in @code{subsref}, after a check that they are there, so nothing is
## caught and @code{lasterr} stays as it was.  Only built-in functions are
## called (Vantrel holds the query back while the current folder holds a file
## of one of their names).
##
## The table of a value: a numeric, logical or char array has its rows and its
## columns (the columns of the later dimensions follow each other); a cell
## array the same, each element as a short text; a struct array one row per
## element and one column per field; a scalar struct one row per field.
##
## Output, fields separated by TAB:
## @example
## vantrel-variable 1
## @var{kind} TAB @var{class} TAB @var{size} TAB @var{rows} TAB @var{columns} TAB @var{flags}
## block TAB @var{r0} TAB @var{r1} TAB @var{c0} TAB @var{c1}
## fields TAB @var{field} @dots{}            (a struct: all its field names, escaped)
## @var{values}, one line per row of the block
## imag                                       (complex: the imaginary parts follow)
## @dots{}
## end vantrel-variable
## @end example
## @var{kind} is one of @qcode{"real"} (%.17g), @qcode{"single"} (%.9g),
## @qcode{"integer"} (%d), @qcode{"word64"} (int64 and uint64 as the two
## unsigned 32-bit halves "low,high"), @qcode{"char"} (codes), @qcode{"text"}
## (short texts, escaped as in the Workspace listing), or @qcode{"gone"} (no such
## variable, field or element: the size line is then all there is).
## @var{flags} holds @qcode{"c"} (complex) and @qcode{"s"} (sparse).
## @end deftypefn

function __vantrel_variable__ (names, name, path, r0, r1, c0, c1)
  if (! any (strcmp (names, name)))
    printf ("vantrel-variable 1\ngone\t\t\t0\t0\t\nend vantrel-variable\n");
    return;
  endif
  x = evalin ("caller", name);
  for k = 1:2:numel (path)
    [ok, x] = step (x, path{k}, path{k+1});
    if (! ok)
      printf ("vantrel-variable 1\ngone\t\t\t0\t0\t\nend vantrel-variable\n");
      return;
    endif
  endfor

  cls = builtin ("class", x);
  sz = builtin ("size", x);
  size_text = sprintf ("%dx", sz);
  size_text = size_text(1:end-1);
  ## A value of any other class would have its class's methods called here.
  if (! known (x))
    printf ("vantrel-variable 1\ntext\t%s\t%s\t1\t1\t\nblock\t1\t%d\t1\t%d\n", ...
            cls, size_text, r1 >= 1, c1 >= 1);
    if (r1 >= 1 && c1 >= 1)
      printf ("%s\n", escape (["[" size_text " " cls "]"]));
    endif
    printf ("end vantrel-variable\n");
    return;
  endif
  numeric = isnumeric (x) || islogical (x) || ischar (x);
  complex_part = numeric && iscomplex (x);
  flags = ["c"(complex_part) "s"(issparse (x))];
  fields = {};
  if (numeric || iscell (x))
    nr = sz(1);
    nc = prod (sz(2:end));
  elseif (isstruct (x))
    fields = __fieldnames__ (x)';
    if (numel (x) == 1)
      nr = numel (fields);
      nc = 1;
    else
      nr = numel (x);
      nc = numel (fields);
    endif
  else
    nr = 1;
    nc = 1;
  endif
  r1 = min (r1, nr);
  c1 = min (c1, nc);
  kind = "text";
  if (numeric)
    if (isa (x, "int64") || isa (x, "uint64"))
      kind = "word64";
    elseif (isinteger (x) || islogical (x))
      kind = "integer";
    elseif (ischar (x))
      kind = "char";
    elseif (isa (x, "single"))
      kind = "single";
    else
      kind = "real";
    endif
  endif

  printf ("vantrel-variable 1\n%s\t%s\t%s\t%d\t%d\t%s\n", kind, cls, size_text, nr, nc, flags);
  printf ("block\t%d\t%d\t%d\t%d\n", r0, r1, c0, c1);
  if (isstruct (x))
    ## Any text can name a field (s.("a b")): escaped like the values.
    names = cell (size (fields));
    for k = 1:numel (fields)
      names{k} = escape (fields{k});
    endfor
    printf ("fields%s\n", sprintf ("\t%s", names{:}));
  endif
  if (r1 >= r0 && c1 >= c0)
    n = c1 - c0 + 1;
    if (numeric)
      b = x(r0:r1, c0:c1);
      if (issparse (b))
        b = full (b);
      endif
      if (complex_part)
        values (kind, real (b), n);
        printf ("imag\n");
        values (kind, imag (b), n);
      else
        values (kind, b, n);
      endif
    elseif (iscell (x))
      b = x(r0:r1, c0:c1);
      t = cell (size (b));
      for k = 1:numel (b)
        t{k} = summary (b{k});
      endfor
      texts (t, n);
    elseif (isstruct (x))
      if (numel (x) == 1)
        t = cell (r1 - r0 + 1, 1);
        for k = r0:r1
          t{k-r0+1} = summary (x.(fields{k}));
        endfor
      else
        t = cell (r1 - r0 + 1, n);
        for i = r0:r1
          for j = c0:c1
            t{i-r0+1, j-c0+1} = summary (x(i).(fields{j}));
          endfor
        endfor
      endif
      texts (t, n);
    else
      texts ({summary(x)}, 1);
    endif
  endif
  printf ("end vantrel-variable\n");
endfunction

## One field or element of the path, when it is there: a field of one
## struct, an element of a struct array (its fields) or of a cell array.
function [ok, x] = step (x, type, subs)
  ok = false;
  if (strcmp (type, "."))
    if (! isstruct (x) || numel (x) != 1 || ! isfield (x, subs))
      return;
    endif
  else
    if (! ((strcmp (type, "()") && isstruct (x)) || (strcmp (type, "{}") && iscell (x))))
      return;
    endif
    sz = builtin ("size", x);
    if (numel (subs) == 1)
      if (subs{1} > numel (x))
        return;
      endif
    elseif (numel (subs) != 2 || subs{1} > sz(1) || subs{2} > prod (sz(2:end)))
      return;
    endif
  endif
  x = builtin ("subsref", x, struct ("type", type, "subs", {subs}));
  ok = true;
endfunction

function values (kind, b, n)
  switch (kind)
    case "real"
      f = {"%.17g\t"};
      v = double (b.');
    case "single"
      f = {"%.9g\t"};
      v = double (b.');
    case "word64"
      f = {"%u,%u\t"};
      w = typecast (b.'(:)', "uint32");
      ## The halves in the order low, high whatever the machine's.
      if (typecast (uint16 (1), "uint8")(1) != 1)
        w = reshape (w, 2, []);
        w = w([2 1], :);
      endif
      v = double (w);
    otherwise
      f = {"%d\t"};
      v = double (b.');
  endswitch
  fmt = [f{ones(1, n)}];
  fmt(end) = "\n";
  printf (fmt, v);
endfunction

function texts (t, n)
  f = {"%s\t"};
  fmt = [f{ones(1, n)}];
  fmt(end) = "\n";
  t = t.';
  printf (fmt, t{:});
endfunction

## An element or field in one cell of the table: a scalar's value, a short
## text, else its size and class.
function s = summary (v)
  sz = builtin ("size", v);
  dims = sprintf ("%dx", sz);
  dims = dims(1:end-1);
  if (! known (v))
    s = escape (["[" dims " " builtin("class", v) "]"]);
  elseif (ischar (v) && (sz(1) == 1 || isempty (v)) && numel (sz) == 2 && numel (v) <= 200)
    s = escape (["'" v "'"]);
  elseif ((isnumeric (v) || islogical (v)) && numel (v) == 1 && ! issparse (v))
    if (isinteger (v) && (isa (v, "int64") || isa (v, "uint64")) && abs (double (v)) > 2^53)
      s = ["[" dims " " builtin("class", v) "]"];
    elseif (isinteger (v) || islogical (v))
      s = sprintf ("%d", v);
    elseif (iscomplex (v))
      s = sprintf ("%.17g%+.17gi", real (v), imag (v));
    elseif (isa (v, "single"))
      s = sprintf ("%.9g", v);
    else
      s = sprintf ("%.17g", v);
    endif
  elseif (iscell (v))
    s = ["{" dims " cell}"];
  elseif (isa (v, "function_handle"))
    s = escape (func2str (v));
  elseif (isempty (v) && isnumeric (v))
    s = ["[](" dims ")"];
  else
    s = ["[" dims " " builtin("class", v) "]"];
  endif
endfunction

## The built-in classes, whose values are looked at with built-in functions only.
function k = known (v)
  k = any (strcmp (builtin ("class", v),
                   {"double", "single", "char", "logical", "cell", "struct", "int8", ...
                    "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", ...
                    "function_handle"}));
endfunction

function s = escape (s)
  s = strrep (s, "\\", "\\\\");
  s = strrep (s, "\t", "\\t");
  s = strrep (s, "\n", "\\n");
  s = strrep (s, "\r", "\\r");
  k = find (s < 32 | s == 127);
  for i = numel (k):-1:1
    s = [s(1:k(i)-1) sprintf("\\x%02x", double (s(k(i)))) s(k(i)+1:end)];
  endfor
endfunction
