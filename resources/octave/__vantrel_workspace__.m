## -*- texinfo -*-
## @deftypefn {} {} __vantrel_workspace__ (@var{vars})
## Print the listing of the variables in @var{vars} (the struct array that
## @code{whos} returns in the caller's workspace) for Vantrel's Workspace pane.
##
## Vantrel sends @code{(@@__vantrel_workspace__) ((@@builtin) ("whos"))} at the
## primary prompt.  Called like that the statement has no value, so @code{ans}
## stays as it was; the values are read with @code{evalin} on the bare variable
## names, which assigns nothing either.  @code{builtin} keeps a variable that the
## user named @code{whos} out of the way, and the handles variables named like
## either function.
##
## Octave looks for every name called here in its current directory first, also
## for the built-in ones, so Vantrel does not ask while that directory holds a
## file of one of these names.  That list is kept short and checkable by calling
## built-in functions only, never a function file of Octave's library (they call
## further names of their own).
##
## Output, one record per line, fields separated by TAB:
## @example
## vantrel-workspace 1 @var{count}
## @var{name} TAB @var{class} TAB @var{size} TAB @var{attributes} TAB @var{value}
## @dots{}
## end vantrel-workspace
## @end example
## @var{size} is like @qcode{"3x4"}; @var{attributes} holds @qcode{"c"}
## (complex), @qcode{"s"} (sparse) and @qcode{"g"} (global); @var{value} is a
## short text, possibly empty, in which backslash, TAB, LF and CR are written
## as @qcode{"\\"}, @qcode{"\t"}, @qcode{"\n"}, @qcode{"\r"} and every other
## control character as @qcode{"\x"} and two hex digits.
## @end deftypefn

function __vantrel_workspace__ (vars)
  ## Values are only looked at for small variables, and only for as long as
  ## the budget lasts: the listing runs after commands and must stay cheap
  ## however big the workspace is.  The rest are listed without a value.
  max_elements = 10;
  max_chars = 200;
  budget_s = 0.25;

  n = numel (vars);
  names = {vars.name};
  classes = {vars.class};
  sizes = cell (1, n);
  values = cell (1, n);
  values(:) = {""};
  if (n == 0)
    printf ("vantrel-workspace 1 0\nend vantrel-workspace\n");
    return;
  endif

  dims = cellfun ("numel", {vars.size});
  flat = (dims == 2);
  if (any (flat))
    sz = vertcat (vars(flat).size);
    sizes(flat) = regexp (sprintf ("%dx%d\n", sz'), "\n", "split")(1:end-1);
  endif
  for i = find (! flat)
    t = sprintf ("%dx", vars(i).size);
    sizes{i} = t(1:end-1);
  endfor

  attr_text = {"", "c", "s", "cs", "g", "cg", "sg", "csg"};
  attrs = attr_text(1 + [vars.complex] + 2 * [vars.sparse] + 4 * [vars.global]);

  elements = cellfun ("prod", {vars.size});
  ## A value of any other class would have its class's methods called here.
  known = false (1, n);
  for c = {"double", "single", "char", "logical", "cell", "struct", "int8", ...
           "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", ...
           "function_handle"}
    known |= strcmp (classes, c{1});
  endfor
  look = find ((elements <= max_chars | strcmp (classes, "struct")) & known);
  start = tic ();
  for k = 1:numel (look)
    if (mod (k, 64) == 0 && toc (start) > budget_s)
      break;
    endif
    i = look(k);
    values{i} = summary (evalin ("base", names{i}), max_elements, max_chars);
  endfor

  table = [names; classes; sizes; attrs; values];
  printf ("vantrel-workspace 1 %d\n", n);
  printf ("%s\t%s\t%s\t%s\t%s\n", table{:});
  printf ("end vantrel-workspace\n");
endfunction

function s = summary (x, max_elements, max_chars)
  s = "";
  try
    ## Plain scalars are most of a workspace: keep them off mat2str.
    if (isscalar (x) && isreal (x) && isfloat (x) && ! issparse (x))
      s = sprintf ("%.5g", x);
    elseif (ischar (x))
      if (rows (x) == 1 || isempty (x))
        s = escape (["'" x "'"]);
      endif
    elseif (isa (x, "function_handle"))
      s = escape (func2str (x));
    elseif (isstruct (x))
      if (isscalar (x))
        s = escape (joined (__fieldnames__ (x), ", "));
      endif
    elseif (iscell (x))
      if (isempty (x))
        s = "{}";
      endif
    elseif (isinteger (x))
      if (numel (x) <= max_elements && ndims (x) == 2)
        s = integers (x);
      endif
    elseif ((isnumeric (x) || islogical (x)) && ndims (x) == 2)
      if (numel (x) <= max_elements)
        s = matrix_text (full (x));
      endif
    endif
  catch
    s = "";
  end_try_catch
  if (numel (s) > max_chars)
    s = "";
  endif
endfunction

## sprintf goes through double, which rounds 64-bit integers; disp does not.
function s = integers (x)
  txt = cell (size (x));
  for k = 1:numel (x)
    txt{k} = regexprep (disp (x(k)), "^\\s+|\\s+$", "");
  endfor
  s = bracketed (txt);
endfunction

## As mat2str with a precision of 5 would write it.
function s = matrix_text (x)
  txt = cell (size (x));
  if (islogical (x))
    words = {"false", "true"};
    txt(:) = words(1 + x(:));
  elseif (isreal (x))
    for k = 1:numel (x)
      txt{k} = sprintf ("%.5g", x(k));
    endfor
  else
    for k = 1:numel (x)
      txt{k} = sprintf ("%.5g%+.5gi", real (x(k)), imag (x(k)));
    endfor
  endif
  s = bracketed (txt);
endfunction

## "[a b;c d]" of the texts of a matrix's elements; a scalar without brackets.
function s = bracketed (txt)
  if (isempty (txt))
    s = "[]";
  elseif (numel (txt) == 1)
    s = txt{1};
  else
    rows_txt = cell (1, rows (txt));
    for r = 1:rows (txt)
      rows_txt{r} = joined (txt(r,:), " ");
    endfor
    s = ["[" joined(rows_txt, ";") "]"];
  endif
endfunction

## The separators hold no "%" or "\\": they go into the format.
function s = joined (parts, separator)
  s = sprintf (["%s" separator], parts{:});
  s = s(1:end-numel (separator));
endfunction

function s = escape (s)
  if (! any (s < 32 | s == 92 | s == 127))
    return;
  endif
  s = strrep (s, "\\", "\\\\");
  s = strrep (s, "\t", "\\t");
  s = strrep (s, "\n", "\\n");
  s = strrep (s, "\r", "\\r");
  bad = find (s < 32 | s == 127);
  for k = numel (bad):-1:1
    s = [s(1:bad(k)-1) sprintf("\\x%02X", double (s(bad(k)))) s(bad(k)+1:end)];
  endfor
endfunction
