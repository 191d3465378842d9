## -*- texinfo -*-
## @deftypefn {} {} __vantrel_workspace__ (@var{names})
## Print the listing of the variables @var{names} (what @code{who} returns in
## the caller's workspace) for Vantrel's Workspace pane.
##
## Vantrel sends @code{(@@__vantrel_workspace__) ((@@builtin) ("who"))} at the
## primary prompt.  Called like that the statement has no value, so @code{ans}
## stays as it was; the values are read with @code{evalin} on the bare variable
## names, which assigns nothing either.  @code{builtin} keeps a variable that the
## user named @code{who} out of the way, and the handles variables named like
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
## vantrel-workspace 1 @var{count} @var{total}
## @var{name} TAB @var{class} TAB @var{size} TAB @var{attributes} TAB @var{value}
## @dots{}
## end vantrel-workspace
## @end example
## Only the first @var{count} of the @var{total} variables are listed.
## @var{size} is like @qcode{"3x4"}; @var{attributes} holds @qcode{"c"}
## (complex), @qcode{"s"} (sparse), @qcode{"g"} (global), @qcode{"p"}
## (persistent) and @qcode{"e"} (the value is cut short); @var{value} is a
## short text as Octave's @code{disp} writes it, possibly empty, in which
## backslash, TAB, LF and CR are written as @qcode{"\\"}, @qcode{"\t"},
## @qcode{"\n"}, @qcode{"\r"} and every other control character as
## @qcode{"\x"} and two hex digits.
## @end deftypefn

function __vantrel_workspace__ (names)
  ## Values are only looked at for small variables, and only for as long as
  ## the budget lasts, and at most max_listed variables are listed: the
  ## listing runs after commands, and a line typed meanwhile waits for it.
  max_listed = 1000;
  max_elements = 10;
  max_chars = 200;
  budget_s = 0.05;

  ## whos takes twice as long as who for a big workspace, and with names to
  ## look for it matches each against all: for more than max_listed variables
  ## the first ones are looked at here instead (through builtin, so that no
  ## method of the value's class is called).
  total = numel (names);
  if (total <= max_listed)
    ## The value of a call read by evalin becomes the caller's ans: put back
    ## the one it had (a bare name reads a variable without that).
    had_ans = any (strcmp (names, "ans"));
    if (had_ans)
      old_ans = evalin ("caller", "ans");
    endif
    vars = evalin ("caller", "(@builtin) (\"whos\")");
    if (had_ans)
      assignin ("caller", "ans", old_ans);
    else
      evalin ("caller", "(@builtin) (\"clear\", \"ans\")");
    endif
  else
    names = names(1:max_listed)';
    info = cell (4, max_listed);
    for i = 1:max_listed
      x = evalin ("caller", names{i});
      info(:,i) = {builtin("class", x); builtin("size", x); ...
                   builtin("iscomplex", x); builtin("issparse", x)};
    endfor
    ## Global names are the same from any frame; a call through evalin would
    ## leave its value in the caller's ans.
    globals = builtin ("who", "global");
    is_global = false (1, max_listed);
    for k = 1:numel (globals)
      is_global |= strcmp (names, globals{k});
    endfor
    is_global = num2cell (is_global);
    vars = struct ("name", names, "class", info(1,:), "size", info(2,:), ...
                   "complex", info(3,:), "sparse", info(4,:), ...
                   "global", is_global, "persistent", {false});
  endif
  n = numel (vars);
  names = {vars.name};
  classes = {vars.class};
  sizes = cell (1, n);
  values = cell (1, n);
  values(:) = {""};
  if (n == 0)
    printf ("vantrel-workspace 1 0 %d\nend vantrel-workspace\n", total);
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

  flags = 1 + [vars.complex] + 2 * [vars.sparse] + 4 * [vars.global] ...
          + 8 * [vars.persistent];
  attr_text = cell (1, 16);
  for k = 0:15
    attr_text{k+1} = ["c"(bitand (k, 1) > 0) "s"(bitand (k, 2) > 0) ...
                      "g"(bitand (k, 4) > 0) "p"(bitand (k, 8) > 0)];
  endfor
  attrs = attr_text(flags);

  elements = cellfun ("prod", {vars.size});
  ## A value of any other class would have its class's methods called here.
  known = false (1, n);
  for c = {"double", "single", "char", "logical", "int8", "int16", "int32", ...
           "int64", "uint8", "uint16", "uint32", "uint64", "function_handle"}
    known |= strcmp (classes, c{1});
  endfor
  ## A long text is cut to its first characters, which costs no more.
  look = find ((elements <= max_elements | strcmp (classes, "char")) & known);
  start = tic ();
  for k = 1:numel (look)
    if (mod (k, 16) == 0 && toc (start) > budget_s)
      break;
    endif
    i = look(k);
    [values{i}, cut] = summary (evalin ("caller", names{i}), max_elements, max_chars);
    if (cut)
      attrs{i} = [attrs{i} "e"];
    endif
  endfor

  table = [names; classes; sizes; attrs; values];
  printf ("vantrel-workspace 1 %d %d\n", n, total);
  printf ("%s\t%s\t%s\t%s\t%s\n", table{:});
  printf ("end vantrel-workspace\n");
endfunction

function [s, cut] = summary (x, max_elements, max_chars)
  s = "";
  cut = false;
  try
    if (ischar (x))
      if (rows (x) == 1 || isempty (x))
        cut = (numel (x) > max_chars);
        s = escape (["'" x(1:min (end, max_chars)) "'"(! cut)]);
      endif
    elseif (isa (x, "function_handle"))
      s = escape (func2str (x));
    elseif ((isnumeric (x) || islogical (x)) && ndims (x) == 2
            && numel (x) <= max_elements)
      s = matrix_text (x);
    endif
  catch
    s = "";
  end_try_catch
  if (numel (s) > max_chars)
    s = s(1:max_chars);
    cut = true;
  endif
endfunction

## The matrix as Octave's disp writes it in the current format, on one line:
## "[1 2; 3 4]", "3+4i"; empty when disp would split its columns.
function s = matrix_text (x)
  if (isempty (x))
    s = "[]";
    return;
  endif
  ## disp lists a sparse matrix's elements one per line.
  if (issparse (x))
    x = full (x);
  endif
  t = disp (x);
  if (any (t == ":"))
    s = "";
    return;
  endif
  if (iscomplex (x))
    t = regexprep (t, " ([-+]) ", "$1");
  endif
  t = regexprep (t, "[ ]+", " ");
  lines = regexp (t, "\n", "split");
  lines = regexprep (lines(! strcmp (lines, "")), "^ | $", "");
  if (numel (x) == 1)
    s = lines{1};
  else
    s = ["[" joined(lines, "; ") "]"];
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
