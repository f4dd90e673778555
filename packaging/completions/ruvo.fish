# fish completion for ruvo: the command word in first place; nothing after it (a question is free
# text, and `model` and `login` take a value only the user knows).
complete -c ruvo -f
complete -c ruvo -n __fish_use_subcommand -a chat -d 'Masuk ke sesi percakapan interaktif'
complete -c ruvo -n __fish_use_subcommand -a token -d 'Cek sisa saldo token & kuota Agent AI'
complete -c ruvo -n __fish_use_subcommand -a balance -d 'Cek status token akun kamu'
complete -c ruvo -n __fish_use_subcommand -a model -d 'Ganti model default'
complete -c ruvo -n __fish_use_subcommand -a login -d 'Set API key Ruvo AI kamu'
complete -c ruvo -n __fish_use_subcommand -a config -d 'Lihat konfigurasi aktif saat ini'
complete -c ruvo -n __fish_use_subcommand -s h -l help -d Penggunaan
