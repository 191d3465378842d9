print()
print(f"{'best of runs (max MB/s, min ms)':62} {'before':>10} {'after':>10}")
for k in b[0]:
    bv=[x[k] for x in b]; av=[x[k] for x in a]
    best=max if 'MB/s' in k[0] or k[0]=='tp' else min
    print(f"{k[0]+': '+k[1]:62} {best(bv):>10g} {best(av):>10g}")
